// The handles that hangul_iconv_open gives out. A handle is a place that holds a conversion
// while it is open; places are never freed, so that a closed handle stays readable and is
// refused, and they are reused in the order they were freed, each only after many others.
#pragma once

#include "hangul_iconv.h"

#include <atomic>
#include <cstdint>

namespace hangul_iconv_host {
struct handle_state;  // what an open handle holds, defined by the API
}

struct hangul_iconv_state {
    static constexpr std::uint32_t live_magic = 0x48494356;  // "HICV"

    std::atomic<std::uint32_t> magic{0};
    hangul_iconv_host::handle_state *held = nullptr;
    hangul_iconv_state *next_free = nullptr;
};

namespace hangul_iconv_host {

// The state of an open handle, or null for a null, all-ones or closed handle. Takes no
// lock: a handle closed by another thread during the call is the caller's fault.
inline handle_state *state_of_open_handle(hangul_iconv_t cd) {
    if (cd == nullptr || cd == HANGUL_ICONV_FAILED_HANDLE) return nullptr;
    if (cd->magic.load(std::memory_order_acquire) != hangul_iconv_state::live_magic) return nullptr;
    return cd->held;
}

// A handle that holds state, or null when out of memory.
hangul_iconv_t give_handle(handle_state *state) noexcept;

// Closes cd and returns the state that it held, or null when cd is not an open handle (a
// second close from another thread at the same time included).
handle_state *take_back(hangul_iconv_t cd) noexcept;

}  // namespace hangul_iconv_host
