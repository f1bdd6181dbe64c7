#!/bin/sh
# Checks the manual as text that goes beside the Windows program: it must
# read as lines in any Notepad (CRLF line endings, at most 79 columns) and
# show the Windows examples rather than the Unix ones.
#
#   sh manual_text_test.sh GROFF MANUAL_PAGE RENDERING_SCRIPT
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
cmake -DGROFF="$1" -DMANUAL="$2" -DOUTPUT="$out" -P "$3" || exit 1
awk '!/\r$/ { print "line " NR ": no CR before its LF"; bad = 1 }
     length($0) > 80 { print "line " NR ": " length($0) - 1 " columns"; bad = 1 }
     END { exit bad }' "$out" || exit 1
grep -q 'magick photo.jpg ppm:- | rowjitter.exe 20' "$out" || { echo "no Windows example"; exit 1; }
if grep -q '^ *convert ' "$out"; then echo "a Unix example is left"; exit 1; fi
echo "the manual as text has CRLF lines of at most 79 columns and Windows examples"
