#!/usr/bin/env bash
# The whole hangul-iconv process against the C library's iconv command, on files of each
# generated corpus (200 MB by default): wall time over repeated runs with hyperfine, and peak
# resident memory with /usr/bin/time. Output goes to /dev/null for both, so the figures are
# those of reading and converting. Needs a bench build (cmake --workflow --preset bench, or
# cmake --preset bench && cmake --build --preset bench), hyperfine and GNU time.
#
#   bench/command_vs_iconv.sh [BUILD_DIR] [BYTES]
set -euo pipefail

build=${1:-build/bench}
size=${2:-200000000}
command=$build/bin/hangul-iconv
make_corpus=$build/bin/make_corpus
for tool in "$command" "$make_corpus" hyperfine /usr/bin/time iconv; do
  command -v "$tool" > /dev/null || { echo "command_vs_iconv.sh: $tool not found" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak_mb() {  # the peak resident memory of one run of a command, in MB
  /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'
}

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores available"
echo "Files of $size bytes; hangul-iconv with its default -j (one job per core)"
echo
echo "| corpus | conversion | hangul-iconv s | iconv s | iconv / hangul-iconv | hangul-iconv peak MB | iconv peak MB |"
echo "|---|---|---:|---:|---:|---:|---:|"
for corpus in prose documentation markup uniform; do
  file=$work/$corpus.txt
  "$make_corpus" "$corpus" "$size" "$file"
  for to in UCS-2LE UTF-8; do
    ours="$command -f CP949 -t $to $file > /dev/null"
    theirs="iconv -f CP949 -t $to $file > /dev/null"
    hyperfine --style none --warmup 1 --runs 5 --export-csv "$work/times.csv" "$ours" "$theirs" \
      > "$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }
    # The CSV has one row per command: command,mean,stddev,median,...
    read -r ours_s theirs_s < <(awk -F, 'NR > 1 { printf "%s ", $4 } END { print "" }' "$work/times.csv")
    ratio=$(awk -v a="$theirs_s" -v b="$ours_s" 'BEGIN { printf "%.2fx", a / b }')
    printf '| %s | CP949 to %s | %.3f | %.3f | %s | %s | %s |\n' "$corpus" "$to" "$ours_s" "$theirs_s" "$ratio" \
      "$(peak_mb "$ours")" "$(peak_mb "$theirs")"
  done
  rm -f "$file"
done
