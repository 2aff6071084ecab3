#!/usr/bin/env bash
# lintian on what the release ships for Debian: the binary package has no
# errors, the source package (.dsc) neither errors nor warnings. Every other
# tag is printed, so that the log shows the ones kept.
# Usage: lintian_test.sh DIST VERSION
source "$(dirname "$0")/package_support.sh"
find_deb "$1" "$2"
find_source_package "$1" "$2"

lint() { # FILE: lintian's tags, one a line
  lintian --tag-display-limit 0 --display-info --fail-on none "$1" 2>&1 | grep -v '^running with root privileges' || true
}
tags() { grep -c "^$1: " <<<"$2" || true; }

report=$(lint "$deb")
echo "--- $(basename "$deb")"
echo "$report"
echo "lintian: $(tags E "$report") errors, $(tags W "$report") warnings"
check "lintian finds no errors in the .deb" test "$(tags E "$report")" -eq 0

report=$(lint "$dsc")
echo "--- $(basename "$dsc")"
echo "$report"
echo "lintian: $(tags E "$report") errors, $(tags W "$report") warnings"
check "lintian finds no errors in the source package" test "$(tags E "$report")" -eq 0
check "lintian finds no warnings in the source package" test "$(tags W "$report")" -eq 0
exit "$check_failed"
