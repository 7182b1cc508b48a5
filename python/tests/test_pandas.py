"""pandas reads and writes code page 949 through the codec by its name."""

import pandas
import pytest

from conftest import CODEC, reference_encode

# A public-data export as Korean offices write them, with a user-defined character (U+F700,
# C9 A1) in a name, which Python's own cp949 refuses.
CSV = "이름,나이,도시\n김철수,34,서울\n이\uf700희,29,부산\n박민준,41,대전\n"


def test_read_csv_with_korean_headers(tmp_path):
    path = tmp_path / "people.csv"
    path.write_bytes(reference_encode(CSV))
    frame = pandas.read_csv(path, encoding=CODEC)
    assert list(frame.columns) == ["이름", "나이", "도시"]
    assert list(frame["이름"]) == ["김철수", "이\uf700희", "박민준"]
    assert list(frame["나이"]) == [34, 29, 41]
    with pytest.raises(UnicodeDecodeError):
        pandas.read_csv(path, encoding="cp949")


def test_read_csv_error_handler_and_write_back(tmp_path):
    path = tmp_path / "damaged.csv"
    path.write_bytes(reference_encode(CSV).replace("서울".encode("cp949"), b"\x81 \xa2\xe6"))
    frame = pandas.read_csv(path, encoding=CODEC, encoding_errors="replace")
    assert frame["도시"][0] == "\ufffd \ufffd"
    out = tmp_path / "out.csv"
    frame.to_csv(out, index=False, encoding=CODEC, errors="replace")
    assert out.read_bytes() == reference_encode(CSV.replace("서울", "? ?"))
