#include "codec.hpp"

#include "handles.hpp"
#include "gil.hpp"
#include "stack.hpp"

#include <hangul_iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace hangul_python {

namespace {

// How a conversion meets a fault: Python's error handler names, and which of the library's
// policies serves each (so that the library substitutes or skips without a stop where it can).
struct error_handling {
    enum kind { strict, replace, ignore, handler } what = strict;
    PyObject *name = nullptr;     // handler: the name, looked up at the first fault as Python does
    PyObject *function = nullptr;  // handler: once looked up

    ~error_handling() { Py_XDECREF(function); }

    library_policy library() const {
        switch (what) {
        case replace: return library_policy::substitute;
        case ignore: return library_policy::omit;
        case strict:
        case handler: break;
        }
        return library_policy::stop;
    }
};

// Reads the errors argument: None or a handler's name. Returns false with TypeError set.
bool parse_errors(PyObject *errors, error_handling &out) {
    if (errors == nullptr || errors == Py_None) return true;
    if (!PyUnicode_Check(errors)) {
        PyErr_Format(PyExc_TypeError, "errors must be str or None, not %.100s", Py_TYPE(errors)->tp_name);
        return false;
    }
    Py_ssize_t size = 0;
    const char *name = PyUnicode_AsUTF8AndSize(errors, &size);
    if (name == nullptr) return false;
    if (std::strlen(name) != static_cast<std::size_t>(size)) {
        PyErr_SetString(PyExc_ValueError, "embedded null character in errors");
        return false;
    }
    // As in Python's own codecs, these three names mean Python's own handlers whatever is
    // registered under them.
    if (std::strcmp(name, "strict") == 0) out.what = error_handling::strict;
    else if (std::strcmp(name, "replace") == 0) out.what = error_handling::replace;
    else if (std::strcmp(name, "ignore") == 0) out.what = error_handling::ignore;
    else {
        out.what = error_handling::handler;
        out.name = errors;
    }
    return true;
}

// A character at which the library stopped, by position in the input (bytes when decoding,
// code points when encoding): [start, end).
struct fault {
    enum kind { invalid, no_counterpart, incomplete } what;
    Py_ssize_t start;
    Py_ssize_t end;
};

// What one call of the library did: the input positions it converted, and 0 when it went
// through its input or the errno of its stop.
struct step {
    Py_ssize_t converted;
    int error;
};

// The input bytes that one call of the library reads at most: short enough that a call made
// with the GIL held holds it for about a millisecond at the slowest, long enough that the calls
// cost nothing beside the conversion.
constexpr std::size_t slice_bytes = std::size_t{64} << 10;

// What one call of the library takes of the stack at most: 5 KiB, and 6 bytes for each character
// of its input. On a thread with less stack left than a long call takes (Python's threads may
// have as little as 32 KiB), the calls take as many characters as fit, with room to spare for
// what may run on top of them (a signal handler).
constexpr std::size_t call_stack_base = 5 << 10;
constexpr std::size_t call_stack_per_character = 6;
constexpr std::size_t stack_to_spare = 8 << 10;

// A call over this many bytes at most fits on any thread that Python starts, and is not
// measured against the stack.
constexpr std::size_t short_call_bytes = 1 << 10;

// The most characters that one call may take on what is left of this thread's stack: a few at
// least, however little is left.
std::size_t characters_the_stack_holds() {
    constexpr std::size_t reserved = call_stack_base + stack_to_spare;
    constexpr std::size_t fewest = 64;
    const std::size_t room = stack_room();
    return room > reserved + fewest * call_stack_per_character ? (room - reserved) / call_stack_per_character : fewest;
}

// One call of the library over a slice whose output the caller has made room for. Returns 0
// when it converted the whole slice, or the errno of its stop. Touches no Python object.
int call_library(hangul_iconv_t cd, const char *in, std::size_t &left, char *&out, std::size_t &room) {
    char *cursor = const_cast<char *>(in);
    if (hangul_iconv(cd, &cursor, &left, &out, &room) != HANGUL_ICONV_FAILED_SIZE) return 0;
    // //IGNORE says with EILSEQ at the end of its input that it left characters out, as asked.
    return errno == EILSEQ && left == 0 ? 0 : errno;
}

// Where a stop with EILSEQ at `at` (left bytes from there) lies, in positions of unit bytes:
// what the character is, and how far it reaches, as the library skips it.
fault classify(hangul_iconv_t cd, const char *at, std::size_t left, Py_ssize_t start, std::size_t unit) {
    const int what = hangul_iconv_unconvertible(cd, at, left, nullptr);
    char *cursor = const_cast<char *>(at);
    const std::size_t skipped = hangul_iconv_skip_invalid(cd, &cursor, &left);
    const Py_ssize_t length = static_cast<Py_ssize_t>(std::max<std::size_t>(skipped / unit, 1));
    return {what == HANGUL_ICONV_NO_COUNTERPART ? fault::no_counterpart : fault::invalid, start, start + length};
}

// Raises what a library call reported that is not a fault of the text (it has none other).
void raise_library_error(int error) {
    errno = error;
    PyErr_SetFromErrno(error == ENOMEM ? PyExc_MemoryError : PyExc_OSError);
}

// Python's exception for the faults of one conversion, made at the first fault and moved to
// each next one, as Python's own codecs do, so that the input is copied into it once.
class fault_exception {
public:
    // UnicodeDecodeError or UnicodeEncodeError, and their setters.
    struct kind {
        PyObject *type;
        int (*set_start)(PyObject *, Py_ssize_t);
        int (*set_end)(PyObject *, Py_ssize_t);
        int (*set_reason)(PyObject *, const char *);
    };

    fault_exception(const kind &k, PyObject *object) : kind_(k), object_(object) {}
    fault_exception(const fault_exception &) = delete;
    fault_exception &operator=(const fault_exception &) = delete;
    ~fault_exception() { Py_XDECREF(exception_); }

    PyObject *type() const { return kind_.type; }
    // The exception for f, or nullptr with an exception set.
    PyObject *at(const fault &f, const char *reason) {
        if (exception_ == nullptr)
            return exception_ = PyObject_CallFunction(kind_.type, "sOnns", codec_name(), object_, f.start, f.end, reason);
        if (kind_.set_start(exception_, f.start) < 0 || kind_.set_end(exception_, f.end) < 0 ||
            kind_.set_reason(exception_, reason) < 0)
            return nullptr;
        return exception_;
    }

private:
    kind kind_;
    PyObject *object_;
    PyObject *exception_ = nullptr;
};

// ---- Decoding: code page 949 bytes to UCS-2 units, then a str.

// The decoded text: UCS-2 units as the library writes them, and, once an error handler gave a
// replacement beyond U+FFFF, the finished pieces before it.
class decoded_text {
public:
    decoded_text() = default;
    decoded_text(const decoded_text &) = delete;
    decoded_text &operator=(const decoded_text &) = delete;
    ~decoded_text() {
        std::free(units_);
        Py_XDECREF(pieces_);
    }

    // Makes room for n more units. Returns false with MemoryError set.
    bool reserve(std::size_t n) {
        if (capacity_ - size_ >= n) return true;
        const std::size_t capacity = std::max(size_ + n, capacity_ + capacity_ / 2);
        if (capacity > PY_SSIZE_T_MAX / sizeof(Py_UCS2)) return PyErr_NoMemory(), false;
        void *units = std::realloc(units_, capacity * sizeof(Py_UCS2));
        if (units == nullptr) return PyErr_NoMemory(), false;
        units_ = static_cast<Py_UCS2 *>(units);
        capacity_ = capacity;
        return true;
    }
    char *end() { return reinterpret_cast<char *>(units_ + size_); }
    std::size_t room_bytes() const { return (capacity_ - size_) * sizeof(Py_UCS2); }
    void commit(const char *end) {
        size_ = static_cast<std::size_t>(reinterpret_cast<const Py_UCS2 *>(end) - units_);
    }
    bool grow() { return reserve(capacity_ - size_ + 16); }

    bool append(Py_UCS2 unit) {
        if (!reserve(1)) return false;
        units_[size_++] = unit;
        return true;
    }

    // Appends a str that an error handler gave.
    bool append(PyObject *text) {
        if (PyUnicode_READY(text) < 0) return false;
        const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
        const int kind = PyUnicode_KIND(text);
        if (kind == PyUnicode_4BYTE_KIND) return flush() && PyList_Append(pieces_, text) == 0;
        if (!reserve(static_cast<std::size_t>(length))) return false;
        const void *data = PyUnicode_DATA(text);
        for (Py_ssize_t i = 0; i < length; ++i) units_[size_++] = static_cast<Py_UCS2>(PyUnicode_READ(kind, data, i));
        return true;
    }

    // The whole text as a str.
    PyObject *finish() {
        if (pieces_ == nullptr) return PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, units_, static_cast<Py_ssize_t>(size_));
        if (!flush()) return nullptr;
        PyObject *empty = PyUnicode_New(0, 0);
        if (empty == nullptr) return nullptr;
        PyObject *text = PyUnicode_Join(empty, pieces_);
        Py_DECREF(empty);
        return text;
    }

private:
    // Closes the units so far into a piece.
    bool flush() {
        if (pieces_ == nullptr && (pieces_ = PyList_New(0)) == nullptr) return false;
        PyObject *piece = PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, units_, static_cast<Py_ssize_t>(size_));
        if (piece == nullptr) return false;
        const int appended = PyList_Append(pieces_, piece);
        Py_DECREF(piece);
        size_ = 0;
        return appended == 0;
    }

    Py_UCS2 *units_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    PyObject *pieces_ = nullptr;  // a list of str, once needed
};

class decoding {
public:
    static constexpr const char *handler_result = "decoding error handler must return (str, int) tuple";

    decoding(PyObject *object, const Py_buffer &view, bool final)
        : data_(static_cast<char *>(view.buf)), size_(view.len), final_(final),
          exception_({PyExc_UnicodeDecodeError, PyUnicodeDecodeError_SetStart, PyUnicodeDecodeError_SetEnd,
                      PyUnicodeDecodeError_SetReason},
                     object) {}

    route which() const { return route::decode; }
    Py_ssize_t length() const { return size_; }
    bool final() const { return final_; }
    std::size_t rest_bytes(Py_ssize_t position) const { return static_cast<std::size_t>(size_ - position); }
    // The input bytes that hold at most that many characters.
    static std::size_t bytes_of(std::size_t characters) { return characters; }
    // Every byte gives at most one unit.
    bool reserve_for_rest(Py_ssize_t position) { return text_.reserve(rest_bytes(position)); }
    bool grow() { return text_.grow(); }

    // Converts up to `offer` bytes from position, in one call of the library.
    step run(hangul_iconv_t cd, gil_release &gil, Py_ssize_t position, std::size_t offer) {
        std::size_t left = offer;
        char *out = text_.end();
        std::size_t room = text_.room_bytes();
        int error = 0;
        gil.run(offer, [&] {
            error = call_library(cd, data_ + position, left, out, room);
            return offer - left;
        });
        text_.commit(out);
        // An offer that ends inside a character: the next one begins with it.
        if (error == EINVAL && offer < rest_bytes(position)) error = 0;
        return {static_cast<Py_ssize_t>(offer - left), error};
    }

    fault fault_at(hangul_iconv_t cd, Py_ssize_t position) const {
        return classify(cd, data_ + position, static_cast<std::size_t>(size_ - position), position, 1);
    }

    static const char *reason(const fault &f) {
        switch (f.what) {
        case fault::invalid: return "invalid input";
        case fault::no_counterpart: return "no mapping in CP949";
        case fault::incomplete: break;
        }
        return "incomplete character at the end of the input";
    }

    fault_exception &exception() { return exception_; }

    bool substitute() { return text_.append(Py_UCS2{0xFFFD}); }
    bool accepts(PyObject *replacement) const { return PyUnicode_Check(replacement); }
    bool append(PyObject *replacement) { return text_.append(replacement); }

    PyObject *finish() { return text_.finish(); }

private:
    char *data_;
    Py_ssize_t size_;
    bool final_;
    decoded_text text_;
    fault_exception exception_;
};

// ---- Encoding: the code points of a str, as the library reads them, to bytes.

// The bytes written so far, in a bytes object that grows as needed and is cut to size at the end.
class encoded_bytes {
public:
    encoded_bytes() = default;
    encoded_bytes(const encoded_bytes &) = delete;
    encoded_bytes &operator=(const encoded_bytes &) = delete;
    ~encoded_bytes() { Py_XDECREF(bytes_); }

    bool reserve(std::size_t n) {
        if (bytes_ != nullptr && capacity_ - size_ >= n) return true;
        const std::size_t capacity = std::max(size_ + n, capacity_ + capacity_ / 2);
        if (capacity > PY_SSIZE_T_MAX) return PyErr_NoMemory(), false;
        if (bytes_ == nullptr) bytes_ = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity));
        else _PyBytes_Resize(&bytes_, static_cast<Py_ssize_t>(capacity));
        if (bytes_ == nullptr) return false;
        capacity_ = capacity;
        return true;
    }
    char *end() { return PyBytes_AS_STRING(bytes_) + size_; }
    std::size_t room() const { return capacity_ - size_; }
    void commit(const char *end) { size_ = static_cast<std::size_t>(end - PyBytes_AS_STRING(bytes_)); }
    bool grow() { return reserve(capacity_ - size_ + 16); }

    bool append(const char *data, std::size_t size) {
        if (!reserve(size)) return false;
        std::memcpy(end(), data, size);
        size_ += size;
        return true;
    }

    PyObject *finish() {
        if (bytes_ == nullptr) return PyBytes_FromStringAndSize(nullptr, 0);
        if (_PyBytes_Resize(&bytes_, static_cast<Py_ssize_t>(size_)) < 0) return nullptr;
        PyObject *bytes = bytes_;
        bytes_ = nullptr;
        return bytes;
    }

private:
    PyObject *bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The code points of a str as the library reads them: one- and two-byte ones as UCS-2BE, which
// the encoder module reads with no step before it (two-byte ones in place on a big-endian
// machine, the others copied a slice at a time), four-byte ones in place as UTF-32 in the
// machine's order.
class text_units {
public:
    explicit text_units(PyObject *text)
        : kind_(PyUnicode_KIND(text)), data_(static_cast<const char *>(PyUnicode_DATA(text))),
          length_(PyUnicode_GET_LENGTH(text)) {}

    Py_ssize_t length() const { return length_; }
    route which() const { return kind_ == PyUnicode_4BYTE_KIND ? route::encode_utf32 : route::encode_ucs2be; }
    // Bytes of one code point as the library reads it.
    std::size_t unit() const { return kind_ == PyUnicode_4BYTE_KIND ? 4 : 2; }

    // The code points from position on, as many as `most` bytes hold (at least one): in place,
    // or from the slice copied last when it holds position, else from a slice copied from
    // there. Touches no Python object, so that it may run without the GIL. Returns nullptr
    // when the copying buffer cannot be had.
    const char *at(Py_ssize_t position, std::size_t most, std::size_t &size) {
        const std::size_t rest = static_cast<std::size_t>(length_ - position);
        size = std::min(rest, std::max<std::size_t>(most / unit(), 1)) * unit();
        if (kind_ == PyUnicode_4BYTE_KIND || (kind_ == PyUnicode_2BYTE_KIND && !machine_is_little))
            return data_ + static_cast<std::size_t>(position) * unit();
        if (position < copied_from_ || position >= copied_to_) {
            const std::size_t count = std::min(rest, slice_bytes / 2);
            if (!copy_) copy_.reset(new (std::nothrow) unsigned char[std::min(static_cast<std::size_t>(length_), slice_bytes / 2) * 2]);
            if (!copy_) return nullptr;
            if (kind_ == PyUnicode_1BYTE_KIND) widen(reinterpret_cast<const Py_UCS1 *>(data_) + position, count);
            else swap(reinterpret_cast<const Py_UCS2 *>(data_) + position, count);
            copied_from_ = position;
            copied_to_ = position + static_cast<Py_ssize_t>(count);
        }
        size = std::min(size, static_cast<std::size_t>(copied_to_ - position) * 2);
        return reinterpret_cast<const char *>(copy_.get()) + static_cast<std::size_t>(position - copied_from_) * 2;
    }

private:
    static constexpr bool machine_is_little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

    void widen(const Py_UCS1 *from, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            copy_[2 * i] = 0;
            copy_[2 * i + 1] = from[i];
        }
    }
    void swap(const Py_UCS2 *from, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            copy_[2 * i] = static_cast<unsigned char>(from[i] >> 8);
            copy_[2 * i + 1] = static_cast<unsigned char>(from[i]);
        }
    }

    int kind_;
    const char *data_;
    Py_ssize_t length_;
    std::unique_ptr<unsigned char[]> copy_;  // UCS-2BE
    Py_ssize_t copied_from_ = 0;  // the code points that copy_ holds
    Py_ssize_t copied_to_ = 0;
};

bool encode_strictly(PyObject *text, encoded_bytes &out);

class encoding {
public:
    static constexpr const char *handler_result = "encoding error handler must return (str/bytes, int) tuple";

    encoding(PyObject *text, encoded_bytes &out)
        : units_(text), out_(out),
          exception_({PyExc_UnicodeEncodeError, PyUnicodeEncodeError_SetStart, PyUnicodeEncodeError_SetEnd,
                      PyUnicodeEncodeError_SetReason},
                     text) {}

    route which() const { return units_.which(); }
    Py_ssize_t length() const { return units_.length(); }
    bool final() const { return true; }
    std::size_t rest_bytes(Py_ssize_t position) const {
        return static_cast<std::size_t>(length() - position) * units_.unit();
    }
    std::size_t bytes_of(std::size_t characters) const { return characters * units_.unit(); }
    // Every code point gives at most two bytes.
    bool reserve_for_rest(Py_ssize_t position) { return out_.reserve(2 * static_cast<std::size_t>(length() - position)); }
    bool grow() { return out_.grow(); }

    // Converts the code points of up to `offer` bytes from position: in one call of the library,
    // or in one for each slice that text_units copies.
    step run(hangul_iconv_t cd, gil_release &gil, Py_ssize_t position, std::size_t offer) {
        char *out = out_.end();
        std::size_t room = out_.room();
        std::size_t converted = 0;
        int error = 0;
        gil.run(offer, [&] {
            while (converted < offer && error == 0) {
                std::size_t size = 0;
                const char *in = units_.at(position + static_cast<Py_ssize_t>(converted / units_.unit()), offer - converted, size);
                if (in == nullptr) {
                    error = ENOMEM;
                    break;
                }
                std::size_t left = size;
                error = call_library(cd, in, left, out, room);
                converted += size - left;
            }
            return converted;
        });
        out_.commit(out);
        return {static_cast<Py_ssize_t>(converted / units_.unit()), error};
    }

    // The copying buffer exists: the call that stopped here filled it.
    fault fault_at(hangul_iconv_t cd, Py_ssize_t position) {
        std::size_t size = 0;
        const char *at = units_.at(position, slice_bytes, size);
        return classify(cd, at, size, position, units_.unit());
    }

    static const char *reason(const fault &f) {
        return f.what == fault::no_counterpart ? "no counterpart in CP949" : "invalid input";
    }

    fault_exception &exception() { return exception_; }

    bool substitute() { return out_.append("?", 1); }
    bool accepts(PyObject *replacement) const { return PyUnicode_Check(replacement) || PyBytes_Check(replacement); }
    // A str replacement is encoded strictly, as Python's code page 949 codec encodes one.
    bool append(PyObject *replacement) {
        if (PyBytes_Check(replacement))
            return out_.append(PyBytes_AS_STRING(replacement), static_cast<std::size_t>(PyBytes_GET_SIZE(replacement)));
        return encode_strictly(replacement, out_);
    }

private:
    text_units units_;
    encoded_bytes &out_;
    fault_exception exception_;
};

// ---- What both directions share: the loop over the library's stops, and the error handlers.

// Calls the registered error handler for f and appends its replacement. Returns the position
// to go on from, or -1 with an exception set.
template <class Conversion>
Py_ssize_t call_handler(Conversion &c, error_handling &errors, const fault &f) {
    if (errors.function == nullptr) {
        const char *name = PyUnicode_AsUTF8(errors.name);
        if (name == nullptr || (errors.function = PyCodec_LookupError(name)) == nullptr) return -1;
    }
    PyObject *exception = c.exception().at(f, c.reason(f));
    if (exception == nullptr) return -1;
    PyObject *result = PyObject_CallOneArg(errors.function, exception);
    if (result == nullptr) return -1;
    Py_ssize_t position = -1;
    if (!PyTuple_Check(result) || PyTuple_GET_SIZE(result) != 2 || !c.accepts(PyTuple_GET_ITEM(result, 0)) ||
        !PyLong_Check(PyTuple_GET_ITEM(result, 1))) {
        PyErr_SetString(PyExc_TypeError, Conversion::handler_result);
    } else if ((position = PyLong_AsSsize_t(PyTuple_GET_ITEM(result, 1))) == -1 && PyErr_Occurred()) {
    } else {
        // A negative position counts from the end, as in Python's own codecs.
        if (position < 0) position += c.length();
        if (position < 0 || position > c.length()) {
            PyErr_Format(PyExc_IndexError, "position %zd from error handler out of bounds", position);
            position = -1;
        } else if (!c.append(PyTuple_GET_ITEM(result, 0))) {
            position = -1;
        }
    }
    Py_DECREF(result);
    return position;
}

// Handles f as errors says. Returns the position to go on from, or -1 with an exception set.
template <class Conversion>
Py_ssize_t handle(Conversion &c, error_handling &errors, const fault &f) {
    switch (errors.what) {
    case error_handling::ignore: return f.end;
    case error_handling::replace: return c.substitute() ? f.end : -1;
    case error_handling::handler: return call_handler(c, errors, f);
    case error_handling::strict: break;
    }
    if (PyObject *exception = c.exception().at(f, c.reason(f))) PyErr_SetObject(c.exception().type(), exception);
    return -1;
}

// Converts the whole input, or up to an incomplete character at its end when not final.
// Returns the positions consumed, or -1 with an exception set.
template <class Conversion>
Py_ssize_t convert(Conversion &c, error_handling &errors) {
    const Py_ssize_t length = c.length();
    if (length == 0) return 0;
    handle_lease cd(c.which(), errors.library());
    if (!cd.valid()) return -1;
    gil_release gil;
    const std::size_t most =
        c.rest_bytes(0) <= short_call_bytes ? c.rest_bytes(0) : c.bytes_of(characters_the_stack_holds());
    for (Py_ssize_t position = 0; position < length;) {
        if (!c.reserve_for_rest(position)) return -1;
        // A call without the GIL takes everything left that the stack holds: it then holds no
        // other thread back, and takes the GIL back once.
        const std::size_t rest = std::min(c.rest_bytes(position), most);
        const std::size_t slice = std::min(slice_bytes, rest);
        const std::size_t now = gil.lets_go(slice) ? rest : slice;
        const step s = c.run(cd.get(), gil, position, now);
        position += s.converted;
        fault f{};
        switch (s.error) {
        case 0: continue;
        case E2BIG:
            if (!c.grow()) return -1;
            continue;
        case EINVAL:
            if (!c.final()) return position;
            f = {fault::incomplete, position, length};
            break;
        case EILSEQ: f = c.fault_at(cd.get(), position); break;
        default: raise_library_error(s.error); return -1;
        }
        if ((position = handle(c, errors, f)) < 0) return -1;
    }
    return length;
}

bool encode_strictly(PyObject *text, encoded_bytes &out) {
    if (PyUnicode_READY(text) < 0) return false;
    error_handling strict;
    encoding e(text, out);
    return convert(e, strict) >= 0;
}

// The value of a codec function: (result, consumed), or nullptr when result is.
PyObject *with_consumed(PyObject *result, Py_ssize_t consumed) {
    if (result == nullptr) return nullptr;
    PyObject *pair = Py_BuildValue("(Nn)", result, consumed);
    return pair;
}

bool check_arguments(const char *function, Py_ssize_t nargs, Py_ssize_t most) {
    if (nargs >= 1 && nargs <= most) return true;
    PyErr_Format(PyExc_TypeError, "%s expected 1 to %zd arguments, got %zd", function, most, nargs);
    return false;
}

}  // namespace

std::string codec_spelling(const char *library_name) {
    std::string name = "hangul-";
    for (const char *c = library_name; *c != '\0'; ++c) name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return name;
}

const char *codec_name() {
    static const std::string name = codec_spelling(cp949_names()[0]);
    return name.c_str();
}

PyObject *decode(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (!check_arguments("decode", nargs, 3)) return nullptr;
    error_handling errors;
    if (!parse_errors(nargs > 1 ? args[1] : nullptr, errors)) return nullptr;
    const int final = nargs > 2 ? PyObject_IsTrue(args[2]) : 1;
    if (final < 0) return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(args[0], &view, PyBUF_SIMPLE) < 0) return nullptr;
    PyObject *result = nullptr;
    Py_ssize_t consumed = -1;
    {
        decoding d(args[0], view, final != 0);
        consumed = convert(d, errors);
        if (consumed >= 0) result = d.finish();
    }
    PyBuffer_Release(&view);
    return with_consumed(result, consumed);
}

PyObject *encode(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (!check_arguments("encode", nargs, 2)) return nullptr;
    if (!PyUnicode_Check(args[0])) {
        PyErr_Format(PyExc_TypeError, "encode() argument 1 must be str, not %.100s", Py_TYPE(args[0])->tp_name);
        return nullptr;
    }
    if (PyUnicode_READY(args[0]) < 0) return nullptr;
    error_handling errors;
    if (!parse_errors(nargs > 1 ? args[1] : nullptr, errors)) return nullptr;
    encoded_bytes out;
    encoding e(args[0], out);
    const Py_ssize_t consumed = convert(e, errors);
    return with_consumed(consumed < 0 ? nullptr : out.finish(), consumed);
}

}  // namespace hangul_python
