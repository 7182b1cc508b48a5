// The library's handles that the codec converts with, kept per thread for the next conversion of
// the same kind: opening one costs about as much as converting a short text.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <hangul_iconv.h>

#include <cstddef>

namespace hangul_python {

// The library's names of code page 949, its canonical name first, as a null-terminated array;
// nullptr when it names no encoding of that kind.
const char *const *cp949_names();

// The conversions of the codec, by the form in which Python's text meets the library.
enum class route : unsigned char {
    decode,         // code page 949 to UCS-2 in the machine's order
    encode_ucs2be,  // UCS-2BE (a str of one- or two-byte code points) to code page 949
    encode_utf32,   // UTF-32 in the machine's order (a str of four-byte code points) to code page 949
};
inline constexpr std::size_t route_count = 3;

// What becomes of a character that the target lacks and of invalid input, as the suffix on the
// target name tells the library.
enum class library_policy : unsigned char {
    stop,        // no suffix: stop on both
    substitute,  // //TRANSLIT: the target's substitute for the first; stop on the second
    omit,        // //IGNORE: leave out both
};
inline constexpr std::size_t library_policy_count = 3;

// A handle lent for one conversion: the thread's idle one for the route and policy, or a new one
// when there is none (the first conversion, or one nested in another on the same thread through
// an error handler). Given back with a reset, or closed when the thread keeps one already.
class handle_lease {
public:
    // On failure, valid() is false and a Python exception is set: OSError with the library's
    // message (FileNotFoundError when the modules are missing), or MemoryError.
    handle_lease(route r, library_policy p);
    handle_lease(const handle_lease &) = delete;
    handle_lease &operator=(const handle_lease &) = delete;
    ~handle_lease();

    bool valid() const { return cd_ != HANGUL_ICONV_FAILED_HANDLE; }
    hangul_iconv_t get() const { return cd_; }

private:
    std::size_t slot_;
    hangul_iconv_t cd_;
};

}  // namespace hangul_python
