"""Threads converting at once, and the GIL let go while a long text converts."""

import codecs
import concurrent.futures
import subprocess
import sys
import threading

import pytest

import hangul_iconv
from conftest import CODEC, MIXED, MIXED_BYTES


def test_threads_converting_at_once():
    """Each thread its own texts, each kind of str, faults and a handler among them: every result
    is the one that the same conversion gives alone."""
    codecs.register_error("hangul-test-count", lambda e: (f"<{e.end - e.start}>", e.end))
    jobs = []
    for n in range(12):
        text = (MIXED + "\u00e9\u20ac\U0001f600"[: n % 4] + str(n)) * (1000 + 200 * n)
        data = text.encode(CODEC, "xmlcharrefreplace") + b"\x81 \xa2\xe6" * n
        jobs.append((text, data, text.encode(CODEC, "hangul-test-count"), data.decode(CODEC, "hangul-test-count")))

    def convert(job):
        text, data, encoded, decoded = job
        for _ in range(3):
            if text.encode(CODEC, "hangul-test-count") != encoded or data.decode(CODEC, "hangul-test-count") != decoded:
                return False
        return True

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        assert all(pool.map(convert, jobs * 2))


LONG_BYTES = MIXED_BYTES * (32_000_000 // len(MIXED_BYTES))


@pytest.fixture(scope="module")
def long_file(tmp_path_factory):
    path = tmp_path_factory.mktemp("long") / "long.txt"
    path.write_bytes(LONG_BYTES)
    return path


@pytest.mark.parametrize("convert", [
    lambda path: LONG_BYTES.decode(CODEC),
    lambda path: LONG_BYTES.decode(CODEC, "replace"),
    lambda path: (MIXED * 400_000).encode(CODEC),
    lambda path: ("a\u00a7 z" * 8_000_000).encode(CODEC),
    lambda path: hangul_iconv.convert_file(path, path.with_suffix(".utf8"), "CP949", "UTF-8", jobs=2),
], ids=["decode", "decode-replace", "encode", "encode-one-byte", "convert_file"])
def test_a_long_conversion_lets_another_thread_run(convert, long_file):
    """With a switch interval longer than the test, a thread waiting for the GIL gets it only when
    the converting thread lets go of it."""
    go = threading.Event()
    ran = threading.Event()

    def other():
        go.wait()
        ran.set()

    interval = sys.getswitchinterval()
    thread = threading.Thread(target=other)
    thread.start()
    sys.setswitchinterval(1000)
    try:
        go.set()
        convert(long_file)
        ran_during_conversion = ran.is_set()
    finally:
        sys.setswitchinterval(interval)
        thread.join()
    assert ran_during_conversion


# On a thread of the smallest stack that Python allows, the codec and convert_file convert long
# Korean texts (every window of the modules full of double-byte characters) in both directions,
# with and without an error handler. Run in a program of its own, which a crash would end.
SMALL_STACK = r"""
import sys, threading
import hangul_iconv

text = "".join(chr(0xAC00 + 37 * i % 11172) + "韓國學校"[i % 4] for i in range(200_000))
data = text.encode("hangul-cp949")
src, dst = sys.argv[1], sys.argv[2]
with open(src, "wb") as f:
    f.write(data)
results = []

def convert():
    results.append(data.decode("hangul-cp949") == text)
    results.append((data + b"\x80").decode("hangul-cp949", "backslashreplace") == text + "\\x80")
    results.append(text.encode("hangul-cp949") == data)
    results.append((text + "\u20ac").encode("hangul-cp949", "xmlcharrefreplace") == data + b"&#8364;")
    hangul_iconv.convert_file(src, dst, "CP949", "UTF-16LE", jobs=1)
    hangul_iconv.convert_file(dst, src, "UTF-16LE", "CP949", jobs=1)
    with open(src, "rb") as f:
        results.append(f.read() == data)

threading.stack_size(32 * 1024)
thread = threading.Thread(target=convert)
thread.start()
thread.join()
print(results)
"""


def test_a_thread_of_the_smallest_stack_converts_long_texts(tmp_path):
    ran = subprocess.run([sys.executable, "-c", SMALL_STACK, str(tmp_path / "in"), str(tmp_path / "out")],
                         capture_output=True, text=True, timeout=120)
    assert (ran.returncode, ran.stdout) == (0, "[True, True, True, True, True]\n"), ran.stderr
