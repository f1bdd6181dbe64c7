# bash completion for rowjitter: the options, then the spread (a number,
# which is not completed), then one image file.
_rowjitter()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local operands=0 options=1 skip=0 word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        if ((skip)); then
            skip=0
        elif ((options)) && [[ $word == -- ]]; then
            options=0
        elif ((options)) && [[ $word == -?* && $word != -[0-9]* ]]; then
            # -seed, and any prefix of it, takes the next word unless it has =.
            [[ $word =~ ^--?s(e(e(d)?)?)?$ ]] && skip=1
        else
            operands=$((operands + 1))
        fi
    done
    COMPREPLY=()
    ((skip)) && return
    if ((options)) && [[ $cur == -* && $cur != -[0-9]* ]]; then
        COMPREPLY=($(compgen -W '-seed -plain -quiet -all -help -version --' -- "$cur"))
        return
    fi
    if ((operands == 1)); then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -X '!*.[pP][bgnpaBGNPA][mM]' -- "$cur") $(compgen -d -- "$cur"))
    fi
}
complete -F _rowjitter rowjitter
