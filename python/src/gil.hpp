// When a conversion lets go of the GIL, so that other threads run while the library converts.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>

namespace hangul_python {

// Runs the library's calls of one conversion without the GIL when they have at least
// release_from bytes of input. Once calls stop short (at faults that an error handler deals
// with), it lets go again only after release_from more bytes were converted with it held, so
// that a text of many faults does not hand the GIL back and forth at each: where another
// thread runs Python code, taking the GIL back can wait for that thread's switch interval.
class gil_release {
public:
    // Taking the GIL back costs about a tenth of a microsecond where no other thread wants it;
    // a kilobyte takes the slowest conversion some ten microseconds.
    static constexpr std::size_t release_from = 1024;

    // Whether a call over `input` bytes runs without the GIL.
    bool lets_go(std::size_t input) const {
        return input >= release_from && converted_since_release_ >= release_from;
    }

    // Runs convert, which must touch no Python object, over `input` bytes; convert returns the
    // bytes it converted.
    template <class Convert>
    void run(std::size_t input, Convert &&convert) {
        if (!lets_go(input)) {
            converted_since_release_ += convert();
            return;
        }
        std::size_t converted = 0;
        Py_BEGIN_ALLOW_THREADS
        converted = convert();
        Py_END_ALLOW_THREADS
        converted_since_release_ = converted;
    }

private:
    std::size_t converted_since_release_ = release_from;
};

}  // namespace hangul_python
