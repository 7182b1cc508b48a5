"""convert_file: the command's conversion of a whole file, its replacement of dst and its errors."""

import os
import pathlib
import stat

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
