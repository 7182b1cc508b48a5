#include "handles.hpp"

#include <array>
#include <cerrno>
#include <string>
#include <utility>

namespace hangul_python {

namespace {

// Python holds a text as code points of one, two or four bytes in the machine's order.
constexpr bool machine_is_little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr const char *ucs2_machine = machine_is_little ? "UCS-2LE" : "UCS-2BE";
constexpr const char *utf32_machine = machine_is_little ? "UTF-32LE" : "UTF-32BE";

// The Unicode side of each route; code page 949 is the other.
constexpr std::array<const char *, route_count> unicode_sides = {ucs2_machine, "UCS-2BE", utf32_machine};
constexpr std::array<const char *, library_policy_count> suffixes = {"", "//TRANSLIT", "//IGNORE"};

// The thread's idle handles, one place for each route and policy, closed when the thread ends.
class idle_handles {
public:
    idle_handles() { slots_.fill(HANGUL_ICONV_FAILED_HANDLE); }
    idle_handles(const idle_handles &) = delete;
    idle_handles &operator=(const idle_handles &) = delete;
    ~idle_handles() {
        for (hangul_iconv_t cd : slots_)
            if (cd != HANGUL_ICONV_FAILED_HANDLE) hangul_iconv_close(cd);
    }

    hangul_iconv_t take(std::size_t slot) { return std::exchange(slots_[slot], HANGUL_ICONV_FAILED_HANDLE); }
    // Keeps cd for the next lease, unless a handle waits there already.
    void give_back(std::size_t slot, hangul_iconv_t cd) {
        if (slots_[slot] == HANGUL_ICONV_FAILED_HANDLE) slots_[slot] = cd;
        else hangul_iconv_close(cd);
    }

private:
    std::array<hangul_iconv_t, route_count * library_policy_count> slots_;
};

thread_local idle_handles idle;

hangul_iconv_t open(route r, library_policy p) {
    const char *unicode = unicode_sides[static_cast<std::size_t>(r)];
    const char *cp949 = cp949_names()[0];
    const char *suffix = suffixes[static_cast<std::size_t>(p)];
    if (r == route::decode) return hangul_iconv_open((std::string(unicode) + suffix).c_str(), cp949);
    return hangul_iconv_open((std::string(cp949) + suffix).c_str(), unicode);
}

}  // namespace

const char *const *cp949_names() {
    static const char *const *const names = [] {
        for (std::size_t i = 0; const char *const *n = hangul_iconv_encoding_names(i); ++i)
            if (hangul_iconv_encoding_kind(n[0]) == HANGUL_ICONV_CODE_PAGE_949) return n;
        return static_cast<const char *const *>(nullptr);
    }();
    return names;
}

handle_lease::handle_lease(route r, library_policy p)
    : slot_(static_cast<std::size_t>(r) * library_policy_count + static_cast<std::size_t>(p)), cd_(idle.take(slot_)) {
    if (valid()) return;
    cd_ = open(r, p);
    if (valid()) return;
    const int error = errno;
    if (error == ENOMEM) {
        PyErr_NoMemory();
        return;
    }
    PyObject *arguments = Py_BuildValue("(is)", error, hangul_iconv_last_error());
    if (arguments == nullptr) return;
    PyErr_SetObject(PyExc_OSError, arguments);
    Py_DECREF(arguments);
}

handle_lease::~handle_lease() {
    if (!valid()) return;
    // A reset: the next conversion begins as a fresh one, with nothing left out so far.
    hangul_iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    idle.give_back(slot_, cd_);
}

}  // namespace hangul_python
