#!/bin/bash
# The bash completion of hangul-iconv, driven as bash drives it (COMP_WORDS split at '=' as
# bash splits it), against the built command, in a scratch folder of two files.
# Usage: completion_test.sh COMPLETION_FILE COMMAND
set -u
completion_file=$1 command=$2
# shellcheck source=/dev/null
source "$completion_file" || exit 1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch 'a b.txt' abc.txt || exit 1
failures=0
# Each case: the words after the command, the last one being completed ('' for an empty word);
# then, after ' => ', the completions expected, in order, separated by '|' (none: -).
while IFS= read -r line; do
    [[ -z $line || $line == \#* ]] && continue
    read -ra words <<<"${line% => *}"
    [[ ${words[-1]} == "''" ]] && words[-1]=
    expected=${line#* => }
    [[ $expected == - ]] && expected=
    COMP_WORDS=("$command" "${words[@]}")
    COMP_CWORD=${#words[@]}
    COMPREPLY=()
    _hangul_iconv "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    actual=$(IFS='|'; echo "${COMPREPLY[*]}")
    if [[ $actual != "$expected" ]]; then
        echo "hangul-iconv ${words[*]}<TAB>: got '$actual', expected '$expected'"
        failures=$((failures + 1))
    fi
done <<'EOF'
# encoding names, from the command's own listing, in any case
-f CP9 => CP949
-t ucs-2 => UCS-2LE|UCS-2|UCS-2BE
--to-code = UTF-1 => UTF-16|UTF-16LE|UTF-16BE
-f CP949 -t euc => -
# the suffixes, after a name given to -t and a slash, the name as it was typed
-t utf-8/ => utf-8//TRANSLIT|utf-8//IGNORE|utf-8//TRANSLIT//IGNORE
--to-code = CP949//t => CP949//TRANSLIT|CP949//TRANSLIT//IGNORE
-f UTF-8/ => -
# options from the command's help
--fr => --from-code
-- => --from-code|--to-code|--replace|--byte-subst|--unicode-subst|--silent|--jobs|--output|--progress|--list|--help|--version
# file names elsewhere, spaces kept whole; none for a job count
-f CP949 -t UTF-8 a => a b.txt|abc.txt
-o ab => abc.txt
-j '' => -
EOF
exit $((failures > 0))
