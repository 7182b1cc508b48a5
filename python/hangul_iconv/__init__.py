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
"""

import codecs

from . import _hangul_iconv

__all__ = ["codec_name", "codec_names"]
__version__ = _hangul_iconv.library_version

#: The codec's name, in its CodecInfo and in the exceptions it raises.
codec_name = _hangul_iconv.codec_name


def _decode(input, errors="strict"):
    return _hangul_iconv.decode(input, errors, True)


class IncrementalEncoder(codecs.IncrementalEncoder):
    def encode(self, input, final=False):
        return _hangul_iconv.encode(input, self.errors)[0]


class IncrementalDecoder(codecs.BufferedIncrementalDecoder):
    # Leaves an incomplete character at the end of a piece for the next one.
    _buffer_decode = _hangul_iconv.decode


class StreamWriter(codecs.StreamWriter):
    encode = _hangul_iconv.encode


class StreamReader(codecs.StreamReader):
    decode = _hangul_iconv.decode


_info = codecs.CodecInfo(
    name=codec_name,
    encode=_hangul_iconv.encode,
    decode=_decode,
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
