#!/usr/bin/env bash
# End-to-end suite: the real program in a real window under Xvfb, driven
# through WebKitWebDriver. Each test starts the program with its own HOME.
set -euo pipefail
cd "$(dirname "$0")/.."
export LIBGL_ALWAYS_SOFTWARE=1
# A test that hangs fails after three minutes, and the whole suite stops
# after twenty, rather than holding a CI run to its limit.
exec timeout --kill-after=30 1200 xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  node --test --test-concurrency=1 --test-timeout=180000 e2e/tests/
