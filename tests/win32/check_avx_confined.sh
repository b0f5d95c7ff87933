#!/usr/bin/env bash
# check_avx_confined.sh OBJDUMP DLL
# The DLL runs on processors without AVX: AVX instructions (VEX-encoded, their
# mnemonics begin with v) may appear only in the four-lane functions, which
# run where the processor has them. An inline helper of a *_avx.cpp file
# emitted out of line, and chosen by the linker for every caller, would show
# here.
set -euo pipefail
objdump=$1 dll=$2
allowed='firstHits|primaryHits|fourLightVectors|fourLights|fourInnerStarts|fourHitStarts|nearestAmong|runCandidates|candidatesAmongOfFour|lineCandidatesOfFour|amongOfFour|fourDirections|candidatesFromFour|ruledOutFour|clearOfFour|keptByRuns|mayMeetOfFour|mayBlockWayToOfFour|mayBlockWaysToOfFour|keptOfFour|keptEachOfFour|ByFma|screenPixelsOfFour'
"$objdump" -d --no-show-raw-insn "$dll" | awk -v allowed="$allowed" '
  /^[0-9a-f]+ <.*>:$/ { fn = $2; next }
  $2 ~ /^v/ && fn !~ /^<\./ { count[fn]++ }
  END {
    bad = 0
    for (f in count) {
      if (f ~ allowed) { ok++; continue }
      print "AVX instructions outside the four-lane code: " f " (" count[f] ")"; bad = 1
    }
    if (ok == 0) { print "no four-lane code found"; bad = 1 }
    exit bad
  }'
