#!/usr/bin/env bash
# lintian on the built package: no errors. Every other tag it gives is
# printed, so that the log shows the warnings kept.
# Usage: lintian_test.sh DIST VERSION
source "$(dirname "$0")/package_support.sh"
find_deb "$1" "$2"

report=$(lintian --tag-display-limit 0 --display-info --fail-on none "$deb" 2>&1) || true
echo "$report"
errors=$(grep -c '^E: ' <<<"$report" || true)
echo "lintian: $errors errors, $(grep -c '^W: ' <<<"$report" || true) warnings"
check "lintian finds no errors" test "$errors" -eq 0
exit "$check_failed"
