"""Threads converting at once, and the GIL let go while a long text converts."""

import codecs
import concurrent.futures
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
