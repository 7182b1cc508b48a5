"""convert_file: the command's conversion of a whole file, its replacement of dst and its errors."""

import os
import pathlib
import signal
import stat
import subprocess
import sys

import pytest

import hangul_iconv
from conftest import CODEC, MIXED, MIXED_BYTES

# Large enough to be converted in parallel parts.
LARGE_TEXT = MIXED * (3_000_000 // len(MIXED_BYTES))
LARGE_BYTES = LARGE_TEXT.encode(CODEC)


@pytest.mark.parametrize("jobs", [None, 1, 4])
@pytest.mark.parametrize("to_code", ["UTF-8", "UTF-16LE"])
def test_large_files_convert_as_the_codec_does(tmp_path, jobs, to_code):
    src, dst = tmp_path / "in.txt", tmp_path / "out.txt"
    src.write_bytes(LARGE_BYTES)
    hangul_iconv.convert_file(src, dst, "CP949", to_code, jobs=jobs)
    assert dst.read_bytes() == LARGE_TEXT.encode(to_code)
    hangul_iconv.convert_file(dst, src, to_code, "CP949", jobs=jobs)
    assert src.read_bytes() == LARGE_BYTES


def test_in_place_keeping_the_mode(tmp_path):
    path = tmp_path / "letter.txt"
    path.write_bytes(MIXED_BYTES)
    path.chmod(0o640)
    hangul_iconv.convert_file(str(path), os.fsencode(path), "CP949", "UTF-8")
    assert path.read_text(encoding="utf-8") == MIXED
    assert stat.S_IMODE(path.stat().st_mode) == 0o640


# (what the file holds after LARGE_BYTES, the target, the reason, the message after "PATH: ")
FAULTS = [
    (b"\xc7\x41z", "UTF-8", "invalid input",
     "cannot convert from CP949 to UTF-8: invalid input at byte offset {offset} (C7 41 7A)"),
    (b"\xa2\xe6z", "UTF-8", "no counterpart",
     "cannot convert from CP949 to UTF-8: A2 E6 at byte offset {offset} has no mapping in CP949"),
    (b"\xb0", "UTF-16LE", "incomplete input",
     "incomplete character at the end of the input, byte offset {offset} (B0)"),
]


@pytest.mark.parametrize("tail, to_code, reason, message", FAULTS, ids=[reason for _, _, reason, _ in FAULTS])
def test_a_fault_leaves_dst_as_it_was(tmp_path, tail, to_code, reason, message):
    src, dst = tmp_path / "in.txt", tmp_path / "out.txt"
    src.write_bytes(LARGE_BYTES + tail)
    dst.write_bytes(b"old")
    with pytest.raises(hangul_iconv.ConversionError) as raised:
        hangul_iconv.convert_file(src, dst, "CP949", to_code)
    e = raised.value
    assert (str(e), e.filename, e.offset, e.reason) == (
        f"{src}: " + message.format(offset=len(LARGE_BYTES)), str(src), len(LARGE_BYTES), reason)
    assert dst.read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.txt", "out.txt"]


def test_a_character_that_the_target_lacks(tmp_path):
    src, dst = tmp_path / "in.txt", tmp_path / "out.txt"
    src.write_text("a\u20ac", encoding="utf-8")
    with pytest.raises(hangul_iconv.ConversionError, match="U\\+20AC at byte offset 1 has no counterpart in CP949"):
        hangul_iconv.convert_file(src, dst, "UTF-8", "CP949")
    with pytest.warns(UnicodeWarning, match="replaced 1 character without a counterpart in CP949 with \\?"):
        hangul_iconv.convert_file(src, dst, "UTF-8", "CP949//TRANSLIT")
    assert dst.read_bytes() == b"a?"
    with pytest.warns(UnicodeWarning, match="omitted 1 character without a counterpart in CP949"):
        hangul_iconv.convert_file(src, dst, "UTF-8", "CP949//IGNORE")
    assert dst.read_bytes() == b"a"


def test_errors_of_names_and_files(tmp_path, monkeypatch):
    src = tmp_path / "in.txt"
    src.write_bytes(MIXED_BYTES)
    with pytest.raises(LookupError, match='unknown encoding "KLINGON"'):
        hangul_iconv.convert_file(src, tmp_path / "out.txt", "CP949", "KLINGON")
    with pytest.raises(FileNotFoundError, match=f"cannot open {tmp_path}/missing.txt: No such file or directory"):
        hangul_iconv.convert_file(tmp_path / "missing.txt", tmp_path / "out.txt", "CP949", "UTF-8")
    with pytest.raises(OSError):
        hangul_iconv.convert_file(src, tmp_path / "no-such-folder" / "out.txt", "CP949", "UTF-8")
    # A null byte would cut a name short for the C library.
    for src_name, to_code, jobs in [(src, "UTF-8", 0), (f"{src}\0.bak", "UTF-8", None), (src, "UTF-8\0//IGNORE", None)]:
        with pytest.raises(ValueError):
            hangul_iconv.convert_file(src_name, tmp_path / "out.txt", "CP949", to_code, jobs=jobs)
    # "-" is a file of that name, not standard input.
    monkeypatch.chdir(tmp_path)
    pathlib.Path("-").write_bytes(MIXED_BYTES)
    hangul_iconv.convert_file("-", "out.txt", "CP949", "UTF-8")
    assert pathlib.Path("out.txt").read_text(encoding="utf-8") == MIXED


# Runs convert_file on a FIFO in a program of its own, so that the conversion is under way (its
# replacement of dst created, the input not yet opened) while the program sends signals; each
# job is (FIFO, dst), fed in turn once every replacement exists. The program prints what its
# handlers received and what each conversion gave.
SIGNALS_DURING_CONVERSIONS = r"""
import os, signal, sys, threading, time
import hangul_iconv

jobs = [sys.argv[i:i + 2] for i in range(2, len(sys.argv), 2)]
received = []
handled = [getattr(signal, name) for name in sys.argv[1].split(",") if name]
for number in handled:
    signal.signal(number, lambda number, frame: received.append(number))
results = {}

def convert(src, dst):
    try:
        hangul_iconv.convert_file(src, dst, "CP949", "UTF-8")
        results[dst] = open(dst, "rb").read()
    except Exception as e:
        results[dst] = repr(e)

def replacement_exists(dst):
    folder, name = os.path.split(dst)
    return any(n.startswith("." + name + ".") for n in os.listdir(folder))

def feed(src, thread):
    while thread.is_alive():  # until the conversion opens the FIFO, or has given up
        try:
            fd = os.open(src, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            time.sleep(0.001)
            continue
        os.write(fd, b"\xb0\xa1")
        os.close(fd)
        break
    thread.join()

threads = [threading.Thread(target=convert, args=job) for job in jobs]
for t in threads:
    t.start()
while not all(replacement_exists(dst) for _, dst in jobs):
    time.sleep(0.001)
time.sleep(0.05)  # for the conversions to wait in the open of their FIFO
for (src, dst), t in zip(jobs, threads):
    if src == jobs[-1][0]:  # to the thread that opens the FIFO, whose wait they interrupt
        signal.pthread_kill(t.ident, signal.SIGTERM)
        signal.pthread_kill(t.ident, signal.SIGINT)
        while len(received) < len(handled):  # their handlers have run, the wait is over
            time.sleep(0.001)
    feed(src, t)
print(sorted(received), [results[dst] for _, dst in jobs], flush=True)
"""


def run_signals_during_conversions(tmp_path, handled, count):
    jobs = []
    for n in range(count):
        folder = tmp_path / f"job{n}"
        folder.mkdir()
        os.mkfifo(folder / "in")
        jobs += [str(folder / "in"), str(folder / "out.txt")]
    return subprocess.run([sys.executable, "-c", SIGNALS_DURING_CONVERSIONS, handled] + jobs,
                          capture_output=True, text=True, timeout=60)


def test_signals_that_the_program_handles_reach_its_handlers(tmp_path):
    """The conversion removes its replacement on a signal that would end the program, and leaves
    alone those that the program handles (Python's own SIGINT handler among them)."""
    ran = run_signals_during_conversions(tmp_path, "SIGTERM,SIGINT", 1)
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout == f"[{int(signal.SIGINT)}, {int(signal.SIGTERM)}] [b'\\xea\\xb0\\x80']\n"


def test_a_signal_ends_the_program_without_the_replacement_of_any_conversion(tmp_path):
    """Two conversions at once: when the first has finished, a signal that ends the program
    still removes the replacement of the second."""
    ran = run_signals_during_conversions(tmp_path, "", 2)
    assert ran.returncode == -signal.SIGTERM, ran.stdout + ran.stderr
    assert sorted(p.name for p in (tmp_path / "job0").iterdir()) == ["in", "out.txt"]
    assert sorted(p.name for p in (tmp_path / "job1").iterdir()) == ["in"]
