"""Uses the installed Python package as a user does: python_consumer.py PREFIX SAMPLE OUTPUT.
Checks that the package and the library it loads are the ones below PREFIX, that the codec
round-trips SAMPLE, and writes SAMPLE converted to UTF-8 by convert_file to OUTPUT."""

import os
import sys

import hangul_iconv

prefix, sample, output = (os.path.realpath(p) for p in sys.argv[1:4])
assert os.path.realpath(hangul_iconv.__file__).startswith(prefix + os.sep), hangul_iconv.__file__
data = open(sample, "rb").read()
assert data.decode("hangul-cp949").encode("hangul-cp949") == data
with open("/proc/self/maps", encoding="utf-8") as maps:
    libraries = {line.split()[-1] for line in maps if "libhangul-iconv.so" in line}
assert libraries and all(os.path.realpath(p).startswith(prefix + os.sep) for p in libraries), libraries
hangul_iconv.convert_file(sample, output, "CP949", "UTF-8")
