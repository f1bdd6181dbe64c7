#!/usr/bin/env bash
# Checks the bash completion: what it offers for each of a table of command
# lines, typed in a folder that holds images and other files. It is sourced
# by hand, as where the bash-completion package is missing; given a prefix
# that it is installed under, it is instead loaded as the package loads it,
# on first use, from that prefix's share/bash-completion/completions.
#
#   bash completion_test.sh COMPLETION_FILE [INSTALL_PREFIX]
set -u
completion=$(readlink -f "$1")
prefix=${2:-}
folder=$(mktemp -d)
programs=$(mktemp -d)
trap 'rm -rf "$folder" "$programs"' EXIT
# Stands in for the program on a processor that runs two of its kernels,
# and notes each time it is asked, and whether its input was a terminal.
cat > "$programs/rowjitter" <<EOF
#!/bin/sh
if [ -t 0 ]; then echo terminal; else echo asked; fi >> "$programs/asked"
[ "\$1" = -version ] || exit 1
printf 'rowjitter 1.0.0\\ntext kernel: avx2\\nkernels that this processor runs: portable avx2\\n'
EOF
# One that never answers.
printf '#!/bin/sh\nexec sleep 30\n' > "$programs/silent"
chmod +x "$programs/rowjitter" "$programs/silent"
PATH=$programs:$PATH
cd "$folder" || exit 1
touch -- photo.ppm gray.PGM bits.pbm any.pnm alpha.pam notes.txt -odd.ppm 'g h.ppm' "it's.ppm"
mkdir frames
if [[ -n $prefix ]]; then
    loader=/usr/share/bash-completion/bash_completion
    if [[ ! -f $loader ]]; then
        echo "skipped: the bash-completion package is not installed"
        exit 0
    fi
    # shellcheck source=/dev/null
    source "$loader"
    XDG_DATA_DIRS=$(readlink -f "$prefix")/share __load_completion rowjitter
    if [[ $(complete -p rowjitter 2>/dev/null) != *_rowjitter* ]]; then
        echo "bash-completion did not load the completion from $prefix"
        exit 1
    fi
else
    # shellcheck source=/dev/null
    source "$completion"
fi

failures=0
program=rowjitter
# expect WORDS... '=>' OFFERS...: the words typed (the last is being
# completed) after $program, and the offers, in any order.
expect() {
    local words=() offers=()
    while [[ $1 != '=>' ]]; do words+=("$1"); shift; done
    shift
    offers=("$@")
    COMP_WORDS=("$program" "${words[@]}")
    COMP_CWORD=${#words[@]}
    _rowjitter
    local got want
    got=$(printf '[%s]\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    want=$(printf '[%s]\n' "${offers[@]}" | sort | tr '\n' ' ')
    if [[ $got != "$want" ]]; then
        echo "$program ${words[*]}<TAB>: offered '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

images=(photo.ppm gray.PGM bits.pbm any.pnm alpha.pam -odd.ppm 'g h.ppm' "it's.ppm" frames)
expect -p '=>' -plain
expect --q '=>' --quiet
expect --s '=>' --seed
expect --p '=>' --plain
expect -- '=>' --seed --name --output --plain --quiet --all --kernel --help --version --
expect - '=>' -seed -name -output -plain -quiet -all -kernel -help -version --
expect --o '=>' --output
expect -name '' '=>'             # the name is any word
expect -name photo.ppm 6 ph '=>' photo.ppm
expect -o '' '=>' "${images[@]}" notes.txt  # any file may be written
expect --output n '=>' notes.txt
expect -o n 6 ph '=>' photo.ppm
expect -o=x.ppm 6 ph '=>' photo.ppm
rm -f "$programs/asked"
expect -kernel '' '=>' portable avx2  # those that the processor runs
if [[ $(cat "$programs/asked") != asked ]]; then
    echo "completing -kernel asked the program: $(tr '\n' ' ' < "$programs/asked")"
    failures=$((failures + 1))
fi
expect --k av '=>' avx2
expect -k=avx2 6 p '=>' photo.ppm
expect -kernel avx2 6 p '=>' photo.ppm
expect 6 '' '=>' "${images[@]}"
expect 6 ph '=>' photo.ppm
expect 6 g '=>' gray.PGM 'g h.ppm'
expect 6 'g ' '=>' 'g h.ppm'
expect 6 it '=>' "it's.ppm"
expect -all -seed 4 6 a '=>' any.pnm alpha.pam
expect -seed '' '=>'             # the seed is a number
expect --seed '' '=>'
expect --se '' '=>'
expect -s '' '=>'
expect -seed=4 10 b '=>' bits.pbm
expect --seed=4 10 b '=>' bits.pbm
expect --seed 4 10 b '=>' bits.pbm
expect '' '=>'                   # the spread is a number
expect 6 photo.ppm '' '=>'       # one file only
expect 6 -- -o '=>' -odd.ppm     # after --, a word of a dash is a file
expect -- -1 '' '=>' "${images[@]}"

# A program that cannot be run, or does not answer, leaves every kernel's
# name.
program=/no/such/rowjitter
expect -kernel '' '=>' portable sse2 avx2 avx512 avx512vbmi2
program=$programs/silent
expect -kernel '' '=>' portable sse2 avx2 avx512 avx512vbmi2
program=rowjitter

if ((failures > 0)); then
    echo "$failures completions were wrong"
    exit 1
fi
echo "every completion offered what it should"
