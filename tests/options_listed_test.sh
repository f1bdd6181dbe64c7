#!/usr/bin/env bash
# Checks that every place that lists the options lists the program's own:
# the options that -help shows, and which of them take a value, are those
# of the manual's OPTIONS, of the README's table and of the bash completion
# (its names, and the options after which it completes a value).
#
#   bash options_listed_test.sh PROGRAM MANUAL README COMPLETION
set -u
program=$1 manual=$2 readme=$3 completion=$4
failed=0
fail() {
    echo "$1"
    failed=1
}

# "name" for an option without a value, "name VALUE" for one with.
from_help=$("$program" -help | sed -n 's/^  -\([a-z]*\)\( [A-Z][A-Z]*\)\{0,1\} .*/\1\2/p' | sort)
[ -n "$from_help" ] || fail "-help lists no options"

# Each entry of OPTIONS starts after .TP with its long form, bold, and
# its value, if any, in italics.
from_manual=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$manual" | sed -n '/^\.TP/{n;p}' |
    sed -e 's/^\.BR \\-\([a-z]*\).*/\1/' \
        -e 's/^\\fB\\-\([a-z]*\)\\fP \\fI\([A-Z]*\)\\fP.*/\1 \2/' | sort)
[ "$from_manual" = "$from_help" ] ||
    fail "the manual's OPTIONS list$(printf '\n%s' "$from_manual")"$'\n'"where -help lists$(printf '\n%s' "$from_help")"

while read -r name value; do
    grep -q "^| .*\`-$name[\` ]" "$readme" || fail "the README's table of options has no -$name"
done <<<"$from_help"

# The completion's names, and the options whose next word it takes as their
# value: each pattern of its own, tried on every name and prefix.
# shellcheck disable=SC2016
names=$(sed -n "s/^ *local names='\([a-z ]*\)'.*/\1/p" "$completion" | tr ' ' '\n' | sort)
[ "$names" = "$(cut -d' ' -f1 <<<"$from_help")" ] ||
    fail "the completion offers$(printf ' %s' $names), where -help lists$(printf ' %s' $(cut -d' ' -f1 <<<"$from_help"))"
mapfile -t patterns < <(sed -n 's/^ *\[\[ \$word =~ \(\^[^ ]*\$\) \]\] && skip=1.*/\1/p' "$completion")
[ ${#patterns[@]} -gt 0 ] || fail "the completion takes no option's value"
while read -r name value; do
    for form in "-$name" "--$name" "-${name:0:1}"; do
        taken=0
        for pattern in "${patterns[@]}"; do
            [[ $form =~ $pattern ]] && taken=1
        done
        wanted=0
        [ -n "$value" ] && wanted=1
        # A one-letter form is that option's only where no other name shares the letter.
        if [ "$form" = "-${name:0:1}" ] && [ "$(grep -c "^${name:0:1}" <<<"$from_help")" -gt 1 ]; then
            continue
        fi
        [ $taken = $wanted ] ||
            fail "the completion takes the word after $form as a value: $taken, where -help says $wanted"
    done
done <<<"$from_help"
[ $failed = 0 ] && echo "the manual, the README and the completion list the options of -help"
exit $failed
