"""Text in pieces: the incremental decoder and encoder, the stream classes, and open() and
io.TextIOWrapper, which read through the incremental decoder."""

import codecs
import io

import pytest

from conftest import CODEC, MIXED, MIXED_BYTES

# A text with faults as well: an invalid byte, a pair without a mapping, a lone lead at the end.
FAULTY_BYTES = MIXED_BYTES + b"\x81 \xa2\xe6" + MIXED_BYTES + b"\xb0"


@pytest.mark.parametrize("data, errors", [(MIXED_BYTES, "strict"), (FAULTY_BYTES, "replace"),
                                          (FAULTY_BYTES, "ignore"), (FAULTY_BYTES, "backslashreplace")])
def test_decoding_split_at_every_byte(data, errors):
    whole = data.decode(CODEC, errors)
    for cut in range(len(data) + 1):
        decoder = codecs.getincrementaldecoder(CODEC)(errors)
        assert decoder.decode(data[:cut]) + decoder.decode(data[cut:], final=True) == whole, cut
    decoder = codecs.getincrementaldecoder(CODEC)(errors)
    assert "".join(decoder.decode(data[i:i + 1]) for i in range(len(data))) + decoder.decode(b"", True) == whole


def test_incomplete_character_at_the_end():
    decoder = codecs.getincrementaldecoder(CODEC)()
    assert decoder.decode(b"a\xb0") == "a"
    assert decoder.getstate() == (b"\xb0", 0)
    with pytest.raises(UnicodeDecodeError) as raised:
        decoder.decode(b"", final=True)
    e = raised.value
    assert (e.object, e.start, e.end, e.reason) == (b"\xb0", 0, 1, "incomplete character at the end of the input")
    decoder = codecs.getincrementaldecoder(CODEC)("replace")
    assert decoder.decode(b"a\xb0") + decoder.decode(b"", final=True) == "a\ufffd"


def test_decoder_state_carries_the_lead_byte():
    decoder = codecs.getincrementaldecoder(CODEC)()
    decoder.decode(b"\xb0")
    state = decoder.getstate()
    other = codecs.getincrementaldecoder(CODEC)()
    other.setstate(state)
    assert other.decode(b"\xa1", final=True) == "가"


def test_incremental_encoder():
    encoder = codecs.getincrementalencoder(CODEC)("xmlcharrefreplace")
    assert encoder.encode(MIXED) + encoder.encode("\u20ac", final=True) == MIXED_BYTES + b"&#8364;"


def test_open_writes_and_reads(tmp_path):
    path = tmp_path / "letter.txt"
    lines = [MIXED.replace("\n", "") + "\n"] * 3000  # many of TextIOWrapper's chunks
    with open(path, "w", encoding=CODEC, newline="") as f:
        f.writelines(lines)
    assert path.read_bytes() == MIXED_BYTES * 3000
    with open(path, encoding=CODEC, newline="") as f:
        assert f.readlines() == lines
    with open(path, encoding=CODEC, newline="") as f:
        f.readline()
        position = f.tell()
        second = f.readline()
        f.seek(position)
        assert f.readline() == second


def test_text_wrapper_reading_a_byte_at_a_time():
    stream = io.TextIOWrapper(io.BufferedReader(io.BytesIO(FAULTY_BYTES), buffer_size=1), encoding=CODEC,
                              errors="replace", newline="")
    stream._CHUNK_SIZE = 1
    assert stream.read() == FAULTY_BYTES.decode(CODEC, "replace")


def test_stream_reader_and_writer():
    buffer = io.BytesIO()
    writer = codecs.getwriter(CODEC)(buffer, "replace")
    writer.write(MIXED)
    writer.writelines(["\u20ac", "\n"])
    assert buffer.getvalue() == MIXED_BYTES + b"?\n"
    reader = codecs.getreader(CODEC)(io.BytesIO(MIXED_BYTES * 2))
    pieces = []
    while piece := reader.read(1, 1):
        pieces.append(piece)
    assert "".join(pieces) == MIXED * 2
    reader = codecs.getreader(CODEC)(io.BytesIO(MIXED_BYTES * 2))
    assert reader.readline() == MIXED
    assert reader.readlines() == [MIXED]
