# bash completion for hangul-iconv: the encoding names after -f and -t (asked of the command
# itself, with -l), the suffixes after a name given to -t and a slash, the options after a dash,
# file names otherwise. Names and suffixes match in any case, as the command takes them. It needs
# nothing from the bash-completion package.

_hangul_iconv() {
    local command=$1 cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash splits --to-code=UTF-8 into three words at the '='.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local -a words=()
    case $prev in
        -t | --to-code | -f | --from-code)
            if [[ $cur == */* && $prev == @(-t|--to-code) ]]; then
                local name=${cur%%/*}
                words=("$name//TRANSLIT" "$name//IGNORE" "$name//TRANSLIT//IGNORE")
            else
                # The -l listing: indented lines of names, up to the heading of the conversions.
                read -ra words -d '' < <("$command" -l 2>/dev/null | sed -n '/->/q; /^ /p')
            fi
            ;;
        -j | --jobs)
            COMPREPLY=()
            return
            ;;
        *)
            if [[ $cur == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W "$("$command" --help 2>/dev/null |
                    awk '/^ +-/ { for (i = 1; i <= NF && $i ~ /^-/; i++) { o = $i; sub(/[,=].*/, "", o); print o } }')" -- "$cur")
            else
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
            return
            ;;
    esac
    COMPREPLY=()
    local word
    for word in "${words[@]}"; do
        [[ ${word^^} == "${cur^^}"* ]] && COMPREPLY+=("$word")
    done
}
complete -F _hangul_iconv hangul-iconv
