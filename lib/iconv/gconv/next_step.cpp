#include "next_step.hpp"

#include <dlfcn.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hangul_gconv {

namespace {

using word = std::uintptr_t;

#if defined(__x86_64__) || defined(__i386__)
constexpr int rotation = 2 * sizeof(word) + 1;
#else
constexpr int rotation = 0;
#endif

template <typename function>
word bits(function f) {
    return reinterpret_cast<word>(f);
}

// A pointer p is stored as m = rotl(p ^ guard, rotation): so p = rotr(m) ^ guard, and guard = rotr(m) ^ p.
word unrotated_xor(word mangled, word other) { return std::rotr(mangled, rotation) ^ other; }

// The framework's guard, from the bridge's own step, when its three functions agree on one.
bool guard_of(const __gconv_step &own_step, const own_functions &own, word &guard) {
    if (own_step.__shlib_handle == nullptr) return false;  // stored plainly: nothing to learn from
    guard = unrotated_xor(bits(own_step.__fct), bits(own.convert));
    return unrotated_xor(bits(own_step.__init_fct), bits(own.init)) == guard &&
           unrotated_xor(bits(own_step.__end_fct), bits(own.end)) == guard;
}

// Whether the dynamic loader knows f as the start of a function named gconv, which is what the
// framework looked up in the plug-in it loaded.
bool is_a_plug_in_function(__gconv_fct f) {
    Dl_info info;
    return dladdr(reinterpret_cast<void *>(f), &info) != 0 && info.dli_saddr == reinterpret_cast<void *>(f) &&
           info.dli_sname != nullptr && std::strcmp(info.dli_sname, "gconv") == 0;
}

// The functions confirmed so far, so that the loader is asked once for each plug-in (a program
// reaches few); further ones are confirmed on every call.
constexpr std::size_t remembered = 8;
std::atomic<word> confirmed_functions[remembered];

bool confirmed(__gconv_fct f) {
    for (std::atomic<word> &slot : confirmed_functions) {
        const word known = slot.load(std::memory_order_relaxed);
        if (known == bits(f)) return true;
        if (known == 0) break;
    }
    if (!is_a_plug_in_function(f)) return false;
    for (std::atomic<word> &slot : confirmed_functions) {
        word known = 0;
        if (slot.compare_exchange_strong(known, bits(f), std::memory_order_relaxed) || known == bits(f)) break;
    }
    return true;
}

}  // namespace

__gconv_fct next_function(const __gconv_step *step, const own_functions &own) {
    const __gconv_step &next = step[1];
    if (next.__shlib_handle == nullptr) return next.__fct;  // built into the C library
    word guard;
    if (!guard_of(*step, own, guard)) return nullptr;
    const auto f = reinterpret_cast<__gconv_fct>(unrotated_xor(bits(next.__fct), guard));
    return confirmed(f) ? f : nullptr;
}

}  // namespace hangul_gconv
