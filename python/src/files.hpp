// Whole files converted as the command converts them, for hangul_iconv.convert_file.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace hangul_python {

// convert_file(src, dst, from_code, to_code, jobs, /) -> (ending, diagnostics): the command's
// run over one input file (a path as bytes) into dst (replaced only when the run succeeds),
// without the GIL. jobs 0 is one worker per core. Returns how the run ended and what it
// reported, as names and tuples (kind, message, input, offset or None, errno) for the package to
// raise or warn with.
PyObject *convert_file(PyObject *module, PyObject *const *args, Py_ssize_t nargs);

}  // namespace hangul_python
