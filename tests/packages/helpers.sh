# What the package tests share: a skip that says why (ctest's skip code), a failure that says
# what, the comparison of what a program gave with what it should have, and the checks of the
# plug-in registered system-wide.

skip() {
    echo "skipped: $*"
    exit 77
}

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# expect WHAT ACTUAL EXPECTED
expect() {
    [[ $2 == "$3" ]] || fail "$1: got '$2', expected '$3'"
}

# glibc_state CACHE: the C library's names and its cache, byte for byte, with its mode.
glibc_state() {
    iconv -l
    stat -c %a "$1"
    sha256sum <"$1"
}

# registered NAME ALIAS: whether the C library's iconv(1) lists both names.
registered() {
    local names
    names=$(iconv -l)
    [[ $names == *"$1//"* && $names == *"$2//"* ]]
}

# expect_system_wide NAME ALIAS SAMPLE EXPECTED: with GCONV_PATH unset, the C library's
# iconv(1) lists the plug-in's names and converts the sample through them into the expected
# UTF-8 and back, stops on a character without a counterpart or substitutes it under
# //TRANSLIT, and the command found on PATH gives the same.
expect_system_wide() {
    local name=$1 alias=$2 sample=$3 expected=$4
    registered "$name" "$alias" || fail "iconv -l does not list $name and $alias"
    for n in "$name" "$alias"; do
        expect "iconv -f $n -t UTF-8, without GCONV_PATH" "$(iconv -f "$n" -t UTF-8 "$sample")" "$expected"
    done
    iconv -f "$name" -t UTF-8 "$sample" | iconv -f UTF-8 -t "$name" | cmp -s - "$sample" ||
        fail "iconv -f UTF-8 -t $name does not give the sample back"
    # Decoding reaches the C library's loaded steps too.
    expect "iconv -f $name -t UTF-16, without GCONV_PATH" \
        "$(iconv -f "$name" -t UTF-16 "$sample" | iconv -f UTF-16 -t UTF-8)" "$expected"
    expect "iconv -f $name -t EUC-KR of 61 B0 A1" "$(printf 'a\xb0\xa1' | iconv -f "$name" -t EUC-KR | od -An -tx1)" " 61 b0 a1"
    # A pair without a table entry (A2 E6): refused, or U+FFFD under //TRANSLIT, which reaches
    # the decoding step from the step after it.
    ! printf 'a\xa2\xe6' | iconv -f "$name" -t UTF-8 >/dev/null 2>&1 ||
        fail "iconv -f $name -t UTF-8 converts A2 E6, which has no counterpart"
    expect "iconv -f $name -t UTF-8//TRANSLIT of 61 A2 E6" \
        "$(printf 'a\xa2\xe6' | iconv -f "$name" -t UTF-8//TRANSLIT | od -An -tx1)" " 61 ef bf bd"
    expect "the command found on PATH" "$(command -v hangul-iconv)" /usr/bin/hangul-iconv
    expect "the command on PATH" "$(hangul-iconv -f CP949 -t UTF-8 "$sample")" "$expected"
}
