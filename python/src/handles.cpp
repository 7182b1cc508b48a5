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

struct names {
    const char *to;
    const char *from;
};
constexpr std::array<names, route_count> route_names = {{
    {ucs2_machine, cp949},
    {cp949, ucs2_machine},
    {cp949, "UCS-2BE"},
    {cp949, utf32_machine},
}};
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
    const names &n = route_names[static_cast<std::size_t>(r)];
    const std::string to = std::string(n.to) + suffixes[static_cast<std::size_t>(p)];
    return hangul_iconv_open(to.c_str(), n.from);
}

}  // namespace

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
