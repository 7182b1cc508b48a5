#!/usr/bin/env bash
# The whole hangul-iconv process against the C library's iconv command, on files of each
# generated corpus (200 MB by default): wall time over repeated runs with hyperfine, and peak
# resident memory with /usr/bin/time. Needs a bench build (cmake --workflow --preset bench, or
# cmake --preset bench && cmake --build --preset bench), hyperfine and GNU time. Hold it to a
# number of cores with taskset, as the tables of bench/README.md say.
#
#   bench/command_vs_iconv.sh [BUILD_DIR] [BYTES] [TABLE]
#
# TABLE is one of
#   files   (the default) code page 949 to UCS-2LE and UTF-8, each file by name, output to /dev/null
#   pipes   cat FILE | hangul-iconv against cat FILE | iconv and against the file by name, prose and
#           markup, code page 949 to UTF-8 and back
#   utf16   UTF-16LE to code page 949 and back, prose and markup, by name
#   writer  markup to UTF-8 to a file (> FILE, and -o FILE) against the same run to /dev/null, and dd
#           of the same bytes
#   memory  peak memory of a file by name and through a pipe at -j 1, 4, 15 and 64, to UTF-8 and
#           to UTF-32LE
#   plugin  the C library's iconv through the build's gconv plug-in (GCONV_PATH) against its own
#           CP949 and, with OTHER_PLUGIN=FOLDER, against the plug-in in that folder (another build's,
#           e.g. the first version's), code page 949 to UTF-8 and UTF-16LE and UTF-8 back; one core does it
set -euo pipefail

build=${1:-build/bench}
size=${2:-200000000}
table=${3:-files}
command=$build/bin/hangul-iconv
make_corpus=$build/bin/make_corpus
for tool in "$command" "$make_corpus" hyperfine /usr/bin/time iconv; do
  command -v "$tool" > /dev/null || { echo "command_vs_iconv.sh: $tool not found" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

peak_mb() {  # the peak resident memory of one run of a command line, in MB
  /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'
}

# The medians of hyperfine's runs of the given command lines, in seconds, one a line.
medians() {
  hyperfine --style none --warmup 1 --runs 5 --export-csv "$work/times.csv" "$@" > "$work/hyperfine.log" 2>&1 ||
    { cat "$work/hyperfine.log" >&2; exit 1; }
  awk -F, 'NR > 1 { print $4 }' "$work/times.csv"  # one row per command: command,mean,stddev,median,...
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

# corpus FILE NAME ENCODING: the corpus in code page 949, converted to ENCODING when it is not that.
corpus() {
  "$make_corpus" "$2" "$size" "$work/$2.cp949"
  if [ "$3" = CP949 ]; then mv "$work/$2.cp949" "$1"; else "$command" -f CP949 -t "$3" "$work/$2.cp949" > "$1"; rm "$work/$2.cp949"; fi
}

# each_conversion ROW "FROM TO"...: for prose and markup and each pair, makes $file in FROM and
# calls ROW with the corpus's name, FROM, TO and the file.
each_conversion() {
  local row=$1 name pair from to
  shift
  local pairs=("$@")
  for name in prose markup; do
    for pair in "${pairs[@]}"; do
      read -r from to <<< "$pair"
      corpus "$work/$name.$from" "$name" "$from"
      "$row" "$name" "$from" "$to" "$work/$name.$from"
      rm -f "$work/$name.$from"
    done
  done
}

pipes_row() {
  local piped="cat $4 | $command -f $2 -t $3 > /dev/null" by_name="$command -f $2 -t $3 $4 > /dev/null"
  local theirs="cat $4 | iconv -f $2 -t $3 > /dev/null" piped_s by_name_s theirs_s
  { read -r piped_s; read -r by_name_s; read -r theirs_s; } < <(medians "$piped" "$by_name" "$theirs")
  printf '| %s | %s to %s | %.3f | %.3f | %.3f | %s | %s |\n' "$1" "$2" "$3" "$piped_s" "$by_name_s" \
    "$theirs_s" "$(ratio "$theirs_s" "$piped_s")" "$(ratio "$piped_s" "$by_name_s")"
}

by_name_row() {
  local ours="$command -f $2 -t $3 $4 > /dev/null" theirs="iconv -f $2 -t $3 $4 > /dev/null" ours_s theirs_s
  { read -r ours_s; read -r theirs_s; } < <(medians "$ours" "$theirs")
  printf '| %s | %s to %s | %.3f | %.3f | %s | %s |\n' "$1" "$2" "$3" "$ours_s" "$theirs_s" \
    "$(ratio "$theirs_s" "$ours_s")" "$(peak_mb "$ours")"
}

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores available"
echo "Files of $size bytes of code page 949 text; hangul-iconv with its default -j (one job per core)"
echo

case $table in
files)
  echo "| corpus | conversion | hangul-iconv s | iconv s | iconv / hangul-iconv | hangul-iconv peak MB | iconv peak MB |"
  echo "|---|---|---:|---:|---:|---:|---:|"
  for name in prose documentation markup uniform; do
    file=$work/$name.txt
    corpus "$file" "$name" CP949
    for to in UCS-2LE UTF-8; do
      ours="$command -f CP949 -t $to $file > /dev/null"
      theirs="iconv -f CP949 -t $to $file > /dev/null"
      { read -r ours_s; read -r theirs_s; } < <(medians "$ours" "$theirs")
      printf '| %s | CP949 to %s | %.3f | %.3f | %s | %s | %s |\n' "$name" "$to" "$ours_s" "$theirs_s" \
        "$(ratio "$theirs_s" "$ours_s")" "$(peak_mb "$ours")" "$(peak_mb "$theirs")"
    done
    rm -f "$file"
  done
  ;;
pipes)
  echo "| corpus | conversion | piped s | by name s | iconv piped s | iconv / piped | piped / by name |"
  echo "|---|---|---:|---:|---:|---:|---:|"
  each_conversion pipes_row "CP949 UTF-8" "UTF-8 CP949"
  ;;
utf16)
  echo "| corpus | conversion | hangul-iconv s | iconv s | iconv / hangul-iconv | hangul-iconv peak MB |"
  echo "|---|---|---:|---:|---:|---:|"
  each_conversion by_name_row "UTF-16LE CP949" "CP949 UTF-16LE"
  ;;
writer)
  echo "| output | s | / to /dev/null |"
  echo "|---|---:|---:|"
  file=$work/markup.txt
  corpus "$file" markup CP949
  "$command" -f CP949 -t UTF-8 "$file" > "$work/converted"
  out=$work/out
  { read -r null_s; read -r redirected_s; read -r replaced_s; read -r dd_s; } < <(medians \
    "$command -f CP949 -t UTF-8 $file > /dev/null" \
    "$command -f CP949 -t UTF-8 $file > $out" \
    "$command -f CP949 -t UTF-8 -o $out $file" \
    "dd if=$work/converted of=$out bs=1M status=none")
  printf '| /dev/null | %.3f | 1.00x |\n' "$null_s"
  printf '| > FILE | %.3f | %s |\n' "$redirected_s" "$(ratio "$redirected_s" "$null_s")"
  printf '| -o FILE (fsync, rename) | %.3f | %s |\n' "$replaced_s" "$(ratio "$replaced_s" "$null_s")"
  printf '| dd of the output bytes | %.3f | %s |\n' "$dd_s" "$(ratio "$dd_s" "$null_s")"
  ;;
memory)
  echo "| input | target | -j 1 MB | -j 4 MB | -j 15 MB | -j 64 MB |"
  echo "|---|---|---:|---:|---:|---:|"
  file=$work/prose.txt
  corpus "$file" prose CP949
  for to in UTF-8 UTF-32LE; do
    for how in "by name" piped; do
      row="| $how | $to |"
      for jobs in 1 4 15 64; do
        if [ "$how" = piped ]; then line="cat $file | $command -j $jobs -f CP949 -t $to > /dev/null"
        else line="$command -j $jobs -f CP949 -t $to $file > /dev/null"; fi
        row="$row $(peak_mb "$line") |"
      done
      echo "$row"
    done
  done
  ;;
plugin)
  plugin=$build/lib/hangul-iconv/gconv other=${OTHER_PLUGIN:-}
  [ -f "$plugin/gconv-modules" ] || { echo "command_vs_iconv.sh: no plug-in in $plugin" >&2; exit 1; }
  echo "| corpus | conversion | plug-in s | other plug-in s | iconv's CP949 s | other / plug-in | CP949 / plug-in |"
  echo "|---|---|---:|---:|---:|---:|---:|"
  for name in prose markup uniform; do
    corpus "$work/$name.CP949" "$name" CP949
    "$command" -f CP949 -t UTF-8 "$work/$name.CP949" > "$work/$name.UTF-8"
    for pair in "CP949 UTF-8" "CP949 UTF-16LE" "UTF-8 CP949"; do
      read -r from to <<< "$pair"
      through() {  # through FOLDER NAME_FOR_CP949: the command line through that folder's plug-in
        local f=${from/CP949/$2} t=${to/CP949/$2}
        echo "GCONV_PATH=$1 iconv -f $f -t $t $work/$name.$from > /dev/null"
      }
      lines=("$(through "$plugin" HANGUL-CP949)" "iconv -f $from -t $to $work/$name.$from > /dev/null")
      [ -z "$other" ] || lines+=("$(through "$other" HANGUL-CP949)")
      { read -r ours_s; read -r cp949_s; read -r other_s || other_s=; } < <(medians "${lines[@]}")
      if [ -n "$other_s" ]; then
        printf '| %s | %s to %s | %.3f | %.3f | %.3f | %s | %s |\n' "$name" "$from" "$to" "$ours_s" "$other_s" \
          "$cp949_s" "$(ratio "$other_s" "$ours_s")" "$(ratio "$cp949_s" "$ours_s")"
      else
        printf '| %s | %s to %s | %.3f | - | %.3f | - | %s |\n' "$name" "$from" "$to" "$ours_s" "$cp949_s" \
          "$(ratio "$cp949_s" "$ours_s")"
      fi
    done
    rm -f "$work/$name.CP949" "$work/$name.UTF-8"
  done
  ;;
*)
  echo "command_vs_iconv.sh: unknown table '$table' (files, pipes, utf16, writer, memory or plugin)" >&2
  exit 2
  ;;
esac
