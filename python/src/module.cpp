// The extension module hangul_iconv._hangul_iconv: the codec functions and the names of the
// codec, over the host library's C API. The package hangul_iconv registers the codec with them.
#include "codec.hpp"
#include "files.hpp"
#include "handles.hpp"

#include <hangul_iconv.h>

#include <string>

namespace {

using namespace hangul_python;

// A tuple of str from a null-terminated array of names, each put through `spell`.
template <class Spell>
PyObject *name_tuple(const char *const *names, Spell spell) {
    // The names must not be null themselves. They are counted first because a tuple is created at
    // its final size.
    Py_ssize_t count = 0;
    while (names[count] != nullptr) ++count;
    PyObject *tuple = PyTuple_New(count);
    for (Py_ssize_t i = 0; tuple != nullptr && i < count; ++i) {
        // The temporary string that spell returns lives until the end of this statement, long
        // enough for Python to copy it.
        PyObject *name = PyUnicode_FromString(spell(names[i]).c_str());
        // Clearing a partly filled tuple is fine, as its unset places are null; PyTuple_SET_ITEM
        // takes over the name's reference.
        if (name == nullptr) Py_CLEAR(tuple);
        else PyTuple_SET_ITEM(tuple, i, name);
    }
    return tuple;
}

// Returns 0, or -1 with an exception set, which makes the import fail.
int add_names(PyObject *module) {
    const char *const *library = cp949_names();
    // Checked before name_tuple, which would read through the null pointer.
    if (library == nullptr) {
        PyErr_SetString(PyExc_ImportError, "the hangul-iconv library names no code page 949");
        return -1;
    }
    if (PyModule_AddStringConstant(module, "codec_name", codec_name()) < 0) return -1;
    if (PyModule_AddStringConstant(module, "library_version", hangul_iconv_version()) < 0) return -1;
    PyObject *library_names = name_tuple(library, [](const char *n) { return std::string(n); });
    // A null from name_tuple makes this call fail too, so it needs no check of its own. The
    // reference is taken over only on success, hence the Py_XDECREF on failure.
    if (PyModule_AddObject(module, "library_names", library_names) < 0) {
        Py_XDECREF(library_names);
        return -1;
    }
    PyObject *codec_names = name_tuple(library, codec_spelling);
    if (PyModule_AddObject(module, "codec_names", codec_names) < 0) {
        Py_XDECREF(codec_names);
        return -1;
    }
    return 0;
}

// METH_FASTCALL functions take an array and a count, not the two parameters of PyCFunction, hence
// the cast by way of a plain function pointer. They accept no keyword arguments.
PyMethodDef methods[] = {
    {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&decode)), METH_FASTCALL,
     "decode(data, errors=None, final=True, /) -> (str, consumed)\n--\n\n"
     "Decodes code page 949 bytes. Unless final, an incomplete character at the end is not consumed."},
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&encode)), METH_FASTCALL,
     "encode(text, errors=None, /) -> (bytes, consumed)\n--\n\nEncodes text in code page 949."},
    {"convert_file", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&convert_file)), METH_FASTCALL,
     "convert_file(src, dst, from_code, to_code, jobs, /) -> (ending, diagnostics)\n--\n\n"
     "Converts the file src into dst as the hangul-iconv command does, without the GIL."},
    {nullptr, nullptr, 0, nullptr},
};

// The exec slot runs add_names on the module object once it has been created.
PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(&add_names)},
    {0, nullptr},
};

// The size of 0 means no per-module state; initialization through slots does not allow a negative
// one.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "hangul_iconv._hangul_iconv",
    "Code page 949 conversions of the hangul-iconv library.",
    0,
    methods,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

// Returns the definition, not a finished module: the import system creates the module from it and
// then runs the slots. The function's name has to be PyInit_ followed by the last part of the
// module's name.
PyMODINIT_FUNC PyInit__hangul_iconv() { return PyModuleDef_Init(&module_def); }
