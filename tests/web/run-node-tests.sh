#!/bin/sh
# Runs node's test runner on the test files given, for CTest. With
# --browser first, the tests need Chromium as well. Where node or Chromium
# is missing the test is skipped (exit 77), except in CI: ./dev installs
# both there, so a missing one is a broken install, and it fails.
set -u
missing=
if [ "${1:-}" = --browser ]; then
  shift
  [ -x /usr/bin/chromium ] || missing=/usr/bin/chromium
fi
command -v node >/dev/null 2>&1 || missing="${missing:+$missing and }node"
if [ -n "$missing" ]; then
  echo "needs $missing (./dev test installs what is missing)" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
exec node --test "$@"
