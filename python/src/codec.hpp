// The codec functions of the extension, with the signatures of Python's own codec functions
// (codecs.utf_8_decode and codecs.utf_8_encode), so that a codec, its incremental decoder and
// its stream classes call them as Python's own call theirs; decoding is final unless told, so
// that the codec's decode is the function itself.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

namespace hangul_python {

// The codec's name for one of the library's names of code page 949: "hangul-" and the name in
// lower case, so that it is never a name that Python's own codecs claim.
std::string codec_spelling(const char *library_name);

// The name of the codec, in its CodecInfo and in the exceptions it raises: the codec's name for
// the library's canonical name of code page 949.
const char *codec_name();

// decode(data, errors=None, final=True, /) -> (str, consumed): code page 949 to text. Unless
// final, an incomplete character at the end is left unconsumed.
PyObject *decode(PyObject *module, PyObject *const *args, Py_ssize_t nargs);

// encode(text, errors=None, /) -> (bytes, consumed): text to code page 949.
PyObject *encode(PyObject *module, PyObject *const *args, Py_ssize_t nargs);

}  // namespace hangul_python
