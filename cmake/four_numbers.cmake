# tallix_four_numbers(VERSION SEPARATOR OUT): VERSION's numbers, padded with
# zeros to the four that Windows version fields take (1.0 is 1,0,0,0), joined
# by SEPARATOR. Used when configuring and in script mode (dist/package.cmake).
function(tallix_four_numbers version separator out)
  string(REPLACE "." ";" numbers "${version}")
  list(LENGTH numbers count)
  while(count LESS 4)
    list(APPEND numbers 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(JOIN numbers "${separator}" joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
