"""The Python package against Python's own cp949 codec, in one run of one interpreter:

    python3 bench/python_bench.py [BUILD_DIR] [FILE_BYTES]

- decoding and encoding the prose and markup corpora (20 MB each) with the codec and with
  cp949, in MB of code page 949 per second, and one short line (64 bytes) in microseconds a call;
- convert_file of a FILE_BYTES (200 MB by default) prose file to UTF-8, into a file beside it and
  into /dev/null, against open(..., encoding='cp949').read() and the codec's own open().read().

BUILD_DIR (build/bench by default) is a build with the package and make_corpus, as the bench
preset makes it: cmake --preset bench && cmake --build build/bench. Run it with the interpreter
that the package was built for (the build's configure step names it). Each figure is the median
of several runs.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
import timeit

build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
file_bytes = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000_000
sys.path.insert(0, os.path.join(build, "python"))
import hangul_iconv  # noqa: E402

CODEC = hangul_iconv.codec_name
CORPUS_BYTES = 20_000_000


def median_seconds(run, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def corpus(work, name, size):
    path = os.path.join(work, f"{name}.txt")
    subprocess.run([os.path.join(build, "bin", "make_corpus"), name, str(size), path], check=True)
    return path


DIGITS = {"MB/s": 0, "µs": 2, "s": 3}


def row(what, ours, theirs, unit):
    """A table row; its ratio says how many times as fast hangul_iconv is."""
    faster = ours / theirs if unit == "MB/s" else theirs / ours
    digits = DIGITS[unit]
    print(f"| {what} | {ours:.{digits}f} {unit} | {theirs:.{digits}f} {unit} | {faster:.2f}x |")


def main():
    print(f"Python {sys.version.split()[0]}, {os.cpu_count()} cores, hangul_iconv {hangul_iconv.__version__}")
    print()
    print("| conversion | hangul-cp949 | cp949 | speed of hangul-cp949 / cp949 |")
    print("|---|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as work:
        for name in ("prose", "markup"):
            with open(corpus(work, name, CORPUS_BYTES), "rb") as f:
                data = f.read()
            text = data.decode("cp949")
            assert data.decode(CODEC) == text and text.encode(CODEC) == data
            for direction, run in (("decode", lambda c: data.decode(c)), ("encode", lambda c: text.encode(c))):
                ours, theirs = (len(data) / median_seconds(lambda: run(c), 7) / 1e6 for c in (CODEC, "cp949"))
                row(f"{name}: {direction}", ours, theirs, "MB/s")
            line = data[:64]
            line = line[:line.rfind(b" ")]  # whole characters
            line_text = line.decode("cp949")
            for direction, run in (("decode", lambda c: line.decode(c)), ("encode", lambda c: line_text.encode(c))):
                ours, theirs = (min(timeit.repeat(lambda: run(c), number=100_000, repeat=5)) * 10 for c in (CODEC, "cp949"))
                row(f"{name}: {direction} of a line of {len(line)} bytes", ours, theirs, "µs")

        print()
        print(f"A {file_bytes // 1_000_000} MB prose file, seconds (median of 5):")
        print()
        print("| conversion | hangul_iconv | Python's cp949 | speed of hangul_iconv / cp949 |")
        print("|---|---:|---:|---:|")
        path = corpus(work, "prose", file_bytes)
        theirs = median_seconds(lambda: open(path, encoding="cp949").read(), 5)
        out = os.path.join(work, "out.txt")
        for what, run in (
                ("convert_file to UTF-8 beside it", lambda: hangul_iconv.convert_file(path, out, "CP949", "UTF-8")),
                ("convert_file to UTF-8 into /dev/null",
                 lambda: hangul_iconv.convert_file(path, "/dev/null", "CP949", "UTF-8")),
                ("open(encoding=...).read()", lambda: open(path, encoding=CODEC).read())):
            row(f"{what} / open(encoding='cp949').read()", median_seconds(run, 5), theirs, "s")


if __name__ == "__main__":
    main()
