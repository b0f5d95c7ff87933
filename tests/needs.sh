#!/usr/bin/env bash
# needs.sh PROGRAM:PACKAGE:PART... -- COMMAND [ARGS...]
# Runs a test's COMMAND once each PROGRAM is on PATH. The programs are looked
# up when the test runs, not when its build tree is configured, so that a tree
# configured before they were installed runs every test all the same.
#
# A missing program, or a COMMAND that skips (exit 77), is a skip when a
# developer runs one preset by hand, and a failure under `make test` and CI
# (TALLIX_ALL_TESTS=1), where every test must run.
set -uo pipefail

strict=${TALLIX_ALL_TESTS:-0}
missing=()
while (( $# )) && [[ $1 != -- ]]; do
  IFS=: read -r program package part <<<"$1"
  command -v "$program" >/dev/null 2>&1 ||
    missing+=("$program (Debian package $package: scripts/install-deps.sh $part)")
  shift
done
[[ ${1:-} == -- ]] && shift
if (( $# == 0 )); then
  echo "usage: needs.sh PROGRAM:PACKAGE:PART... -- COMMAND [ARGS...]" >&2
  exit 2
fi

if (( ${#missing[@]} )); then
  for what in "${missing[@]}"; do echo "not found: $what"; done
  if [[ $strict == 1 ]]; then
    echo "every test must run under make test: install what is missing"
    exit 1
  fi
  echo "skipped: ${missing[0]%% *} is not installed"
  exit 77
fi

"$@"
status=$?
if (( status == 77 )) && [[ $strict == 1 ]]; then
  echo "the test skipped itself (exit 77); under make test every test must run"
  exit 1
fi
exit "$status"
