/*
 * Runs one file conversion for Python and hands back its ending and diagnostics as plain Python
 * objects. Arguments are first copied into C++ strings and a request while the GIL is held. The
 * conversion then runs without it, on this thread or on one with more stack, and gathers its
 * diagnostics in a C++ vector. Only after the GIL is back are they turned into tuples, so no
 * Python object is touched in between.
 */
#include "files.hpp"

#include "stack.hpp"

#include <driver.hpp>

#include <array>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace hangul_python {

namespace {

using hangul_iconv_cli::conversion_outcome;
using hangul_iconv_cli::diagnostic;

// What the run reports, kept for the package once the GIL is back.
class collected_diagnostics final : public hangul_iconv_cli::diagnostics {
public:
    // Copies the diagnostic in the order reported and builds no Python object, since the GIL is
    // not held during the run.
    void report(const diagnostic &d) override { all.push_back(d); }
    std::vector<diagnostic> all;
};

// The out_of_memory case leaves the switch for the final return, as would a value outside the
// enumeration, so the result is never null.
const char *name_of(diagnostic::kind k) {
    using kind = diagnostic::kind;
    switch (k) {
    case kind::omitted_or_replaced: return "omitted_or_replaced";
    case kind::invalid_input: return "invalid_input";
    case kind::incomplete_input: return "incomplete_input";
    case kind::no_counterpart: return "no_counterpart";
    case kind::input_failed: return "input_failed";
    case kind::output_failed: return "output_failed";
    case kind::unknown_conversion: return "unknown_conversion";
    case kind::bad_format: return "bad_format";
    case kind::conversion_unavailable: return "conversion_unavailable";
    case kind::out_of_memory: break;
    }
    return "out_of_memory";
}

const char *name_of(conversion_outcome::ending e) {
    using ending = conversion_outcome::ending;
    switch (e) {
    case ending::converted: return "converted";
    case ending::converted_omitting: return "converted_omitting";
    case ending::inputs_failed: return "inputs_failed";
    case ending::stopped: return "stopped";
    case ending::output_failed: return "output_failed";
    case ending::unknown_conversion: return "unknown_conversion";
    case ending::bad_format: return "bad_format";
    case ending::conversion_unavailable: return "conversion_unavailable";
    case ending::out_of_memory: break;
    }
    return "out_of_memory";
}

// Returns a new reference, or null with a Python exception set.
PyObject *as_tuple(const diagnostic &d) {
    PyObject *offset = Py_None;
    if (!d.offset) Py_INCREF(offset);
    else if ((offset = PyLong_FromUnsignedLongLong(*d.offset)) == nullptr) return nullptr;
    // Names are the file system's bytes, as the package passed them.
    return Py_BuildValue("(ss#y#Ni)", name_of(d.what), d.message.data(), static_cast<Py_ssize_t>(d.message.size()),
                         d.input.data(), static_cast<Py_ssize_t>(d.input.size()), offset, d.error_number);
}

// A file name or an encoding name as the C library reads it, so without a null byte, which
// would cut it short.
bool c_string(const char *data, Py_ssize_t size, std::string &out) {
    out.assign(data, static_cast<std::size_t>(size));
    // The search covers the whole size: the four bytes "ab\0c" are found at index 2 and refused,
    // where a C string would read "ab".
    if (out.find('\0') == std::string::npos) return true;
    PyErr_SetString(PyExc_ValueError, "embedded null byte");
    return false;
}

// A file name, as the file system's bytes.
bool path_argument(PyObject *object, std::string &out) {
    char *data = nullptr;
    Py_ssize_t size = 0;
    // Anything but bytes fails here with a TypeError. Given a size pointer, the call accepts null
    // bytes, so c_string has to look for them.
    return PyBytes_AsStringAndSize(object, &data, &size) == 0 && c_string(data, size, out);
}

// An encoding name.
bool name_argument(PyObject *object, std::string &out) {
    Py_ssize_t size = 0;
    // The UTF-8 buffer belongs to the str object; c_string copies it, so the name can be used
    // without the GIL.
    const char *data = PyUnicode_AsUTF8AndSize(object, &size);
    return data != nullptr && c_string(data, size, out);
}

}  // namespace

PyObject *convert_file(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 5) {
        PyErr_Format(PyExc_TypeError, "convert_file expected 5 arguments, got %zd", nargs);
        return nullptr;
    }
    hangul_iconv_cli::conversion_request request;
    std::string input;
    std::string output;
    if (!path_argument(args[0], input) || !path_argument(args[1], output) || !name_argument(args[2], request.from) ||
        !name_argument(args[3], request.to))
        return nullptr;
    request.jobs = PyLong_AsSize_t(args[4]);
    // SIZE_MAX equals the error value, so only a pending exception tells them apart; a jobs of -1
    // raises OverflowError.
    if (request.jobs == static_cast<std::size_t>(-1) && PyErr_Occurred()) return nullptr;

    collected_diagnostics report;
    conversion_outcome outcome{conversion_outcome::ending::out_of_memory};
    bool out_of_memory = false;
    // Without the GIL no Python error can be set, so running out of memory is only flagged here
    // and raised later.
    auto convert = [&] {
        try {
            request.inputs.push_back(std::move(input));
            request.output = std::move(output);
            outcome = hangul_iconv_cli::run_conversion(request, report);
        } catch (const std::bad_alloc &) {
            out_of_memory = true;
        }
    };
    Py_BEGIN_ALLOW_THREADS
    // On a thread of its own where the caller's has too little stack left.
    run_with_stack(hangul_iconv_cli::conversion_stack_needed, convert);
    Py_END_ALLOW_THREADS
    if (out_of_memory) return PyErr_NoMemory();

    PyObject *reported = PyList_New(0);
    for (std::size_t i = 0; reported != nullptr && i < report.all.size(); ++i) {
        PyObject *item = as_tuple(report.all[i]);
        // The list takes its own reference, so the item's is dropped either way. A failure clears
        // the list, which also ends the loop.
        if (item == nullptr || PyList_Append(reported, item) < 0) Py_CLEAR(reported);
        Py_XDECREF(item);
    }
    if (reported == nullptr) return nullptr;
    return Py_BuildValue("(sN)", name_of(outcome.how), reported);
}

}  // namespace hangul_python
