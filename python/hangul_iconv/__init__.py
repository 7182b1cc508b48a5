"""Korean code page 949 (Unified Hangul Code) for Python, through the hangul-iconv library.

Importing the package registers a codec under names of its own, so that every user of Python's
codecs can name it::

    import hangul_iconv
    text = data.decode("hangul-cp949")
    with open("letter.txt", encoding="hangul-cp949") as f: ...
    pandas.read_csv("table.csv", encoding="hangul-cp949")

Unlike Python's own ``cp949``, it converts the 188 user-defined characters of rows 0xC9 and
0xFE (to U+F700..U+F7BB) and gives 0xA2E6 and 0xA2E7 no mapping. The error handlers work as in
Python's own codecs: ``strict`` raises with the position of the character at fault and the
library's reason, ``replace`` writes U+FFFD or ``?``, ``ignore`` leaves it out, and any other
registered handler is called with the exception.

``convert_file(src, dst, from_code, to_code)`` converts a whole file as the hangul-iconv command
does, between code page 949 and every Unicode form of the library, on every core.
"""

import codecs
import os
import warnings

from . import _hangul_iconv

__all__ = ["ConversionError", "codec_name", "codec_names", "convert_file"]
__version__ = _hangul_iconv.library_version

#: The codec's name, in its CodecInfo and in the exceptions it raises.
codec_name = _hangul_iconv.codec_name


class IncrementalEncoder(codecs.IncrementalEncoder):
    def encode(self, input, final=False):
        return _hangul_iconv.encode(input, self.errors)[0]


class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
    # Leaves an incomplete character at the end of a piece for the next one.
    _buffer_decode = _hangul_iconv.decode


class StreamWriter(codecs.StreamWriter):
    encode = _hangul_iconv.encode


class StreamReader(codecs.StreamReader):
    def decode(self, input, errors="strict"):
        # Leaves an incomplete character at the end of what was read for the next read.
        return _hangul_iconv.decode(input, errors, False)


_info = codecs.CodecInfo(
    name=codec_name,
    encode=_hangul_iconv.encode,
    decode=_hangul_iconv.decode,
    incrementalencoder=IncrementalEncoder,
    incrementaldecoder=IncrementalDecoder,
    streamreader=StreamReader,
    streamwriter=StreamWriter,
)


def _unclaimed(name):
    try:
        codecs.lookup(name)
    except LookupError:
        return True
    return False


#: Every name the codec answers to: its own for each of the library's names of code page 949,
#: and those of the library's names that no other codec claims.
codec_names = tuple(_hangul_iconv.codec_names) + tuple(
    name.lower() for name in _hangul_iconv.library_names if _unclaimed(name))


def _normalized(name):
    # As the codec registry hands a name to a search function.
    return name.lower().replace("-", "_").replace(" ", "_")


_by_name = {_normalized(name): _info for name in codec_names}
codecs.register(_by_name.get)


class ConversionError(UnicodeError):
    """A file that convert_file could not convert: invalid input, an incomplete character at the
    end, or a character that the target lacks, at byte offset ``offset`` of ``filename``. The
    message is the command's."""

    def __init__(self, message, filename, offset, reason):
        super().__init__(message)
        self.filename = filename
        self.offset = offset
        #: "invalid input", "incomplete input" or "no counterpart"
        self.reason = reason


_FAULTS = {"invalid_input": "invalid input", "incomplete_input": "incomplete input",
           "no_counterpart": "no counterpart"}


def _raise(kind, message, filename, offset, error_number):
    if kind in _FAULTS:
        raise ConversionError(message, os.fsdecode(filename), offset, _FAULTS[kind])
    if kind == "unknown_conversion":
        raise LookupError(message)
    if kind == "bad_format":
        raise ValueError(message)
    if kind == "out_of_memory":
        raise MemoryError(message)
    raise OSError(error_number, message) if error_number else OSError(message)


def _as_file_name(path):
    # The command reads standard input for "-"; a file of that name is meant here.
    path = os.fsencode(path)
    return b"./-" if path == b"-" else path


def convert_file(src, dst, from_code, to_code, jobs=None):
    """Converts the file src from the encoding from_code into dst in to_code, as the hangul-iconv
    command does (``hangul-iconv -f FROM -t TO -o DST SRC``), without holding the GIL.

    Encodings are the library's names (``hangul-iconv -l`` lists them); suffixes on to_code
    (``//TRANSLIT``, ``//IGNORE``) say what becomes of a character that the target lacks. dst is
    written beside itself and renamed over the old one only when the conversion finished, with
    the old one's owner, group and mode; so a failure leaves an existing dst untouched, and dst
    may be src. A large regular file is converted in parallel parts, one per core by default, or
    by ``jobs`` workers.

    Raises ConversionError for invalid or incomplete input and for a character that the target
    lacks; LookupError for an unknown encoding or conversion; OSError (FileNotFoundError and so
    on) when a file cannot be read or written or the library's modules cannot be loaded. What
    ``//TRANSLIT`` replaced and ``//IGNORE`` omitted is said in a UnicodeWarning.
    """
    if jobs is None:
        jobs = 0
    elif not isinstance(jobs, int) or isinstance(jobs, bool):
        raise TypeError(f"jobs must be an int or None, not {type(jobs).__name__}")
    elif jobs < 1:
        raise ValueError(f"jobs must be at least 1, not {jobs}")
    ending, reported = _hangul_iconv.convert_file(_as_file_name(src), os.fsencode(dst), from_code, to_code, jobs)
    for kind, message, filename, offset, error_number in reported:
        if kind == "omitted_or_replaced":
            warnings.warn(message, UnicodeWarning, stacklevel=2)
    for report in reported:
        if report[0] != "omitted_or_replaced":
            _raise(*report)
    if ending not in ("converted", "converted_omitting"):
        raise OSError(f"the conversion of {os.fsdecode(src)} ended as {ending}")
