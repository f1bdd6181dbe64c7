#!/usr/bin/env bash
# Checks the bash completion: what it offers for each of a table of command
# lines, typed in a folder that holds images and other files.
set -u
completion=$(readlink -f "$1")
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch -- photo.ppm gray.PGM bits.pbm any.pnm alpha.pam notes.txt -odd.ppm
mkdir frames
# shellcheck source=/dev/null
source "$completion"

failures=0
# expect WORDS... '=>' OFFERS...: the words typed (the last is being
# completed) and the offers, in any order.
expect() {
    local words=() offers=()
    while [[ $1 != '=>' ]]; do words+=("$1"); shift; done
    shift
    offers=("$@")
    COMP_WORDS=(rowjitter "${words[@]}")
    COMP_CWORD=${#words[@]}
    _rowjitter
    local got want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    want=$(printf '%s\n' "${offers[@]}" | sort | tr '\n' ' ')
    if [[ $got != "$want" ]]; then
        echo "rowjitter ${words[*]}<TAB>: offered '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

expect -p '=>' -plain
expect --q '=>'
expect - '=>' -seed -plain -quiet -all -help -version --
expect 6 '' '=>' photo.ppm gray.PGM bits.pbm any.pnm alpha.pam -odd.ppm frames
expect 6 ph '=>' photo.ppm
expect -all -seed 4 6 a '=>' any.pnm alpha.pam
expect -seed '' '=>'             # the seed is a number
expect -seed=4 10 b '=>' bits.pbm
expect '' '=>'                   # the spread is a number
expect 6 photo.ppm '' '=>'       # one file only
expect 6 -- -o '=>' -odd.ppm     # after --, a word of a dash is a file
expect -- -1 '' '=>' photo.ppm gray.PGM bits.pbm any.pnm alpha.pam -odd.ppm frames

if ((failures > 0)); then
    echo "$failures completions were wrong"
    exit 1
fi
echo "every completion offered what it should"
