#!/usr/bin/env bash
# Compares the dynamic symbols a library defines with the expected list.
#   check_exports.sh LIBRARY EXPECTED
set -euo pipefail
actual=$(nm -D --defined-only "$1" | awk '{print $3}' | LC_ALL=C sort -u)
expected=$(grep -v '^#' "$2" | LC_ALL=C sort -u)
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") | sed 's/^</missing:/; s/^>/unexpected:/'
  echo "0 passed, 1 failed"
  exit 1
fi
echo "$(echo "$actual" | wc -l) symbols as expected"
echo "1 passed, 0 failed"
