# bash completion for rowjitter: the options and the names of the text
# kernels that this processor runs, and any file for -output, then the
# spread (a number, which is not completed), then one image file. It needs bash alone: where the
# bash-completion package is missing, source this file from ~/.bashrc.
_rowjitter()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local operands=0 options=1 skip=0 kernel=0 output=0 word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        if ((skip)); then
            skip=0
            kernel=0
            output=0
        elif ((options)) && [[ $word == -- ]]; then
            options=0
        elif ((options)) && [[ $word == -?* && $word != -[0-9]* ]]; then
            # -seed, -name, -output and -kernel, and any prefix of them,
            # take the next word unless they have =.
            [[ $word =~ ^--?s(e(e(d)?)?)?$ ]] && skip=1
            [[ $word =~ ^--?n(a(m(e)?)?)?$ ]] && skip=1
            [[ $word =~ ^--?o(u(t(p(u(t)?)?)?)?)?$ ]] && skip=1 output=1
            [[ $word =~ ^--?k(e(r(n(e(l)?)?)?)?)?$ ]] && skip=1 kernel=1
        else
            operands=$((operands + 1))
        fi
    done
    COMPREPLY=()
    if ((kernel)); then
        # The program being completed says which kernels it runs here, asked
        # once, with no terminal to read and a second to answer; a program
        # that cannot be run, or does not answer, leaves every name.
        local program=${COMP_WORDS[0]/#\~/$HOME} answer runs=() limit=()
        local runs_line='kernels that this processor runs: '
        command -v timeout >/dev/null && limit=(timeout 1)
        answer=$("${limit[@]}" "$program" -version </dev/null 2>/dev/null)
        answer=$(printf '%s\n' "$answer" | grep -m1 "^$runs_line")
        read -ra runs <<<"${answer#"$runs_line"}"
        ((${#runs[@]})) || runs=(portable sse2 avx2 avx512 avx512vbmi2)
        mapfile -t COMPREPLY < <(compgen -W "${runs[*]}" -- "$cur")
        return
    fi
    if ((output)); then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
    fi
    ((skip)) && return
    if ((options)) && [[ $cur == -* && $cur != -[0-9]* ]]; then
        local names='seed name output plain quiet all kernel help version' forms
        if [[ $cur == --* ]]; then
            forms="$(printf -- '--%s ' $names)--"
        else
            forms="$(printf -- '-%s ' $names)--"
        fi
        mapfile -t COMPREPLY < <(compgen -W "$forms" -- "$cur")
        return
    fi
    if ((operands == 1)); then
        # One word a line, so that a name with spaces stays one word;
        # -o filenames quotes it on the command line.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -X '!*.[pP][bgnpaBGNPA][mM]' -- "$cur"; compgen -d -- "$cur")
    fi
}
complete -F _rowjitter rowjitter
