#!/usr/bin/env bash
# Runs every benchmark once and prints its figures (run by hand, not in CI).
set -uo pipefail
cd "$(dirname "$0")/.."
for b in bench/*.mjs; do
  echo "== $b"
  case "$b" in
    *window*) xvfb-run -a node "$b" ;;
    *) node "$b" ;;
  esac
done
