#!/usr/bin/env bash
# The manual pages as the package installs them say what the programs' own
# --help says: every option --help lists is an option of the page, every
# range and default it gives is in the page, and the page names the files
# --help names (the player's settings file).
# Usage: man_pages_test.sh DIST VERSION WORK
source "$(dirname "$0")/package_support.sh"
find_deb "$1" "$2"
files="$3/files"
unpack_deb "$files"
home="$3/home"
mkdir -p "$home"

# The page as man shows it, in plain text (lines long enough that no word is
# hyphenated), and its OPTIONS section alone.
page_text() { zcat "$files/usr/share/man/man1/$1.1.gz" | groff -man -Tutf8 -rHY=0 -rLL=300n -P-cbou 2>/dev/null; }
options_section() { awk '/^OPTIONS$/ { on = 1; next } /^[A-Z][A-Z ]*$/ { on = 0 } on' <<<"$1"; }

for program in vexlo vexlo-render; do
  help=$(env -u DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" timeout 30 \
           "$files/usr/bin/$program" --help 2>&1) || true
  text=$(page_text "$program")
  options=$(options_section "$text")
  check "$program --help prints a summary of its options" grep -q -- '--help' <<<"$help"
  check "the $program(1) page has an OPTIONS section" test -n "$options"
  # The options: the terms that start the lines of --help's lists.
  for option in $(sed -n 's/^ \{1,\}\(-[^ ]*\( -[^ ]*\)*\).*/\1/p' <<<"$help" | tr ',' ' ' | tr ' ' '\n' | grep '^-' | sort -u); do
    check "the $program(1) page's OPTIONS give $option" \
      grep -qE -- "(^|[ ,])${option}([ ,]|$)" <<<"$options"
  done
  while read -r range; do
    [ -n "$range" ] && check "the $program(1) page gives the range \"$range\"" grep -qF -- "$range" <<<"$(tr -s ' \n' ' ' <<<"$text")"
  done < <(grep -oE '[0-9]+ to [0-9]+' <<<"$help" | sort -u)
  while read -r default; do
    [ -n "$default" ] && check "the $program(1) page gives the \"$default\"" grep -qF -- "$default" <<<"$(tr -s ' \n' ' ' <<<"$text")"
  done < <(grep -oE 'default:? [^ )]+' <<<"$help" | sed 's/default: /default: /' | sort -u)
done

help=$(env -u DISPLAY HOME="$home" timeout 30 "$files/usr/bin/vexlo" --help 2>&1) || true
text=$(page_text vexlo)
for path in $(grep -oE '(\$XDG_CONFIG_HOME|~)/[^ )]*Vexlo\.settings' <<<"$help" | sort -u); do
  check "the vexlo(1) page names the settings file $path" grep -qF -- "$path" <<<"$text"
done
check "vexlo --help names a settings file" grep -qE 'Vexlo\.settings' <<<"$help"
check "the vexlo(1) synopsis has the [--] of --help's usage" \
  bash -c "grep -q -- '\[--\]' <<<\"\$1\" && sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' <<<\"\$2\" | grep -q -- '\[--\]'" _ "$help" "$text"
exit "$check_failed"
