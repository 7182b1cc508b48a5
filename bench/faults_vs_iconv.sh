#!/usr/bin/env bash
# What faults every few characters cost the whole hangul-iconv process: leaving them out (-c,
# //IGNORE), writing substitutes for them (//TRANSLIT), and the library's documented loop that
# steps over each (skip_loop), against glibc's iconv command with -c and the same loop over
# glibc's iconv(3). Two generated texts (2.8 MB by default): words of Chinese, Thai and Arabic in
# UTF-8, to code page 949, where most characters lack a counterpart, and prose in code page 949
# with A2 E6 after every tenth double-byte character, to UTF-8 (glibc's CP949 maps A2 E6 to the
# euro sign, so its rows there have no faults to pass). Output goes to /dev/null; wall time over
# repeated runs with hyperfine (exit statuses aside: leaving out is a failure), hangul-iconv with
# -j 1, since the loops and glibc's command convert on one core. Needs a bench build and
# hyperfine.
#
#   bench/faults_vs_iconv.sh [BUILD_DIR] [BYTES]
set -euo pipefail

build=${1:-build/bench}
size=${2:-2800000}
command=$build/bin/hangul-iconv
for tool in "$command" "$build/bin/make_corpus" "$build/bin/skip_loop" hyperfine iconv; do
  command -v "$tool" > /dev/null || { echo "faults_vs_iconv.sh: $tool not found" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() {  # the median wall time of a command over repeated runs (7, or $2), in seconds
  hyperfine --style none --ignore-failure --warmup 1 --runs "${2:-7}" --export-csv "$work/times.csv" "$1" > "$work/hyperfine.log" 2>&1 \
    || { cat "$work/hyperfine.log" >&2; exit 1; }
  awk -F, 'NR == 2 { printf "%.3f", $4 }' "$work/times.csv"
}

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores available"
echo "Texts of $size bytes; hangul-iconv with -j 1, as the loops and glibc run on one core"
echo
echo "| text | way | hangul-iconv s | glibc s |"
echo "|---|---|---:|---:|"
for spec in "foreign UTF-8 CP949" "marked CP949 UTF-8"; do
  set -- $spec
  file=$work/$1.txt
  "$build/bin/make_corpus" "$1" "$size" "$file"
  printf '| %s, %s to %s | -c | %s | %s |\n' "$1" "$2" "$3" \
    "$(median "$command -j 1 -c -s -f $2 -t $3 $file > /dev/null")" "$(median "iconv -c -f $2 -t $3 $file > /dev/null")"
  printf '| | //IGNORE | %s | |\n' "$(median "$command -j 1 -s -f $2 -t $3//IGNORE $file > /dev/null")"
  printf '| | //TRANSLIT | %s | %s |\n' "$(median "$command -j 1 -s -f $2 -t $3//TRANSLIT $file > /dev/null")" \
    "$(median "iconv -f $2 -t $3//TRANSLIT $file > /dev/null")"
  printf '| | skip loop | %s | %s |\n' "$(median "$build/bin/skip_loop $2 $3 $file 2> /dev/null")" \
    "$(median "$build/bin/skip_loop --glibc $2 $3 $file 2> /dev/null" 2)"
  rm -f "$file"
done
