// The handles that hangul_iconv_open gives out. A handle is a place that holds a conversion
// while it is open; places are never freed, so that a closed handle stays readable and is
// refused, and they are reused in the order they were freed, each only after many others.
#pragma once

#include "hangul_iconv.h"

#include <atomic>
#include <cstdint>

namespace hangul_iconv_host {
struct held_conversion;  // what a place holds while its handle is open, defined by the API
}

struct hangul_iconv_place {
    static constexpr std::uint32_t live_magic = 0x48494356;  // "HICV"

    std::atomic<std::uint32_t> magic{0};
    hangul_iconv_host::held_conversion *held = nullptr;
    hangul_iconv_place *next_free = nullptr;
};

namespace hangul_iconv_host {

// The conversion that an open handle holds, or null for a null, all-ones or closed handle. Takes no
// lock: a handle closed by another thread during the call is the caller's fault.
inline held_conversion *held_by_open_handle(hangul_iconv_t cd) {
    if (cd == nullptr || cd == HANGUL_ICONV_FAILED_HANDLE) return nullptr;
    if (cd->magic.load(std::memory_order_acquire) != hangul_iconv_place::live_magic) return nullptr;
    return cd->held;
}

// A handle that holds the conversion, or null when out of memory.
hangul_iconv_t give_handle(held_conversion *conversion) noexcept;

// Closes cd and returns the conversion that it held, or null when cd is not an open handle (a
// second close from another thread at the same time included).
held_conversion *take_back(hangul_iconv_t cd) noexcept;

}  // namespace hangul_iconv_host
