# cmake -DVERSION=1.0 -DDLL=tallix.dll -DLICENSE=LICENSE -DSOURCE_DIR=repo
#       -DSTAGING=dir -DOUT=dir -DSTRIP=strip -P package.cmake
# Writes OUT/tallix-VERSION-win32.zip and OUT/tallix-VERSION-setup.exe. Both
# ship the DLL stripped, as vis_tallix.dll (the player lists only vis_*.dll);
# the build's DLL keeps its symbols for debugging.
#
# The same inputs give the same bytes: every file that goes into either
# carries the time SOURCE_DATE_EPOCH (from the environment, else the date of
# the commit checked out in SOURCE_DIR), not the time of the checkout or the
# build, and the zip holds no owner, no extra times and a fixed order. The
# epoch used is written to STAGING/epoch.
cmake_minimum_required(VERSION 3.20)
foreach(var VERSION DLL LICENSE SOURCE_DIR STAGING OUT STRIP)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "package.cmake needs -D${var}=...")
  endif()
endforeach()
# zip and makensis are looked up here, when they are used, so that a build
# tree configured before they were installed packages as well as any.
foreach(tool IN ITEMS "ZIP;zip;zip" "MAKENSIS;makensis;nsis")
  list(GET tool 0 var)
  list(GET tool 1 program)
  list(GET tool 2 package)
  find_program(${var} ${program} NO_CACHE)
  if(NOT ${var})
    message(FATAL_ERROR "${program} not found: install the Debian package ${package} "
                        "(scripts/install-deps.sh dist)")
  endif()
endforeach()

if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git -C "${SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "no commit date in ${SOURCE_DIR}: set SOURCE_DATE_EPOCH")
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH '${epoch}' is not a count of seconds")
endif()

# VIProductVersion wants four numbers.
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/four_numbers.cmake")
tallix_four_numbers(${VERSION} "." version4)

file(REMOVE_RECURSE "${STAGING}")
file(MAKE_DIRECTORY "${STAGING}" "${OUT}")
file(WRITE "${STAGING}/epoch" "${epoch}\n")

# The archive's files, in one folder, the texts with Windows line ends.
set(folder "tallix-${VERSION}")
set(files LICENSE.txt README.txt vis_tallix.dll)
set(files_dir "${STAGING}/files")
file(MAKE_DIRECTORY "${files_dir}/${folder}")
# strip writes the time into the PE header unless SOURCE_DATE_EPOCH says
# otherwise: 0, as the linker leaves it (no time at all).
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 "${STRIP}" --strip-all -o "${files_dir}/${folder}/vis_tallix.dll" "${DLL}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "strip failed with status ${status}")
endif()
file(READ "${LICENSE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${files_dir}/${folder}/LICENSE.txt" "${text}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/README.txt.in" "${files_dir}/${folder}/README.txt" @ONLY NEWLINE_STYLE CRLF)
list(TRANSFORM files PREPEND "${folder}/")
list(TRANSFORM files PREPEND "${files_dir}/" OUTPUT_VARIABLE paths)
file(CHMOD ${paths} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD "${files_dir}/${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
           GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND touch -d "@${epoch}" ${paths} "${files_dir}/${folder}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "touch failed")
endif()

# zip keeps local times (TZ=UTC), adds to an archive already there (so a new
# one), and with -X stores no owners or extra times; the folder's entry first.
set(zip_file "${OUT}/tallix-${VERSION}-win32.zip")
file(REMOVE "${zip_file}" "${STAGING}/archive.zip")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC "${ZIP}" -X -q "${STAGING}/archive.zip" "${folder}/" ${files}
                WORKING_DIRECTORY "${files_dir}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zip failed with status ${status}")
endif()
file(RENAME "${STAGING}/archive.zip" "${zip_file}")

# The uninstaller first: the setup program carries it, dated like the rest.
set(uninstaller "${STAGING}/tallix-uninstall.exe")
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                        "${MAKENSIS}" -WX -V2 -NOCD "-DVERSION=${VERSION}" "-DVERSION4=${version4}"
                        "-DOUTFILE=${uninstaller}" "${CMAKE_CURRENT_LIST_DIR}/uninstall.nsi"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "makensis failed on the uninstaller with status ${status}")
endif()
file(CHMOD "${uninstaller}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND touch -d "@${epoch}" "${uninstaller}")

set(setup_file "${OUT}/tallix-${VERSION}-setup.exe")
file(REMOVE "${setup_file}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                        "${MAKENSIS}" -WX -V2 -NOCD
                        "-DVERSION=${VERSION}" "-DVERSION4=${version4}"
                        "-DDLL=${files_dir}/${folder}/vis_tallix.dll" "-DLICENSE=${files_dir}/${folder}/LICENSE.txt"
                        "-DUNINSTALLER_EXE=${uninstaller}"
                        "-DOUTFILE=${STAGING}/tallix-${VERSION}-setup.exe"
                        "${CMAKE_CURRENT_LIST_DIR}/tallix.nsi"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "makensis failed with status ${status}")
endif()
file(RENAME "${STAGING}/tallix-${VERSION}-setup.exe" "${setup_file}")

foreach(file "${zip_file}" "${setup_file}")
  file(SIZE "${file}" size)
  message(STATUS "${file}: ${size} bytes")
endforeach()
