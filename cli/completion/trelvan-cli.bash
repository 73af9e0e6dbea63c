# bash completion for trelvan-cli. Options and encoding names are asked of the program
# itself, so they are always those of the version installed.

_trelvan_cli_options() {
    "$1" "$2" --help 2>/dev/null |
        sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | sed 's/[=[].*//'
}

_trelvan_cli() {
    local prog=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local cmd= i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        convert | detect | list | selftest)
            cmd=${COMP_WORDS[i]}
            break
            ;;
        esac
    done
    COMPREPLY=()
    if [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W 'convert detect list selftest --help --version' -- "$cur"))
        return
    fi
    case $prev in
    -f | -t)
        # Names with a space are left out: each encoding has one without.
        local IFS=$'\n'
        COMPREPLY=($(compgen -W "$("$prog" list --names 2>/dev/null | cut -f1 | grep -v ' ' | tr A-Z a-z)" \
            -- "$cur"))
        return
        ;;
    --eol)
        COMPREPLY=($(compgen -W 'lf crlf cr' -- "$cur"))
        return
        ;;
    -o | --output)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --jobs)
        return
        ;;
    esac
    case $cur in
    --eol=*)
        COMPREPLY=($(compgen -P '--eol=' -W 'lf crlf cr' -- "${cur#--eol=}"))
        ;;
    -*)
        COMPREPLY=($(compgen -W "$(_trelvan_cli_options "$prog" "$cmd")" -- "$cur"))
        ;;
    *)
        if [[ $cmd == selftest ]]; then
            COMPREPLY=($(compgen -d -- "$cur"))
        elif [[ $cmd != list ]]; then
            COMPREPLY=($(compgen -f -- "$cur"))
        fi
        ;;
    esac
}
complete -o filenames -F _trelvan_cli trelvan-cli
