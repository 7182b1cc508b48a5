// The frame that every module's entry points share: the handle check, the flush call, the four
// cursor values read at the start and stored back on every way out, and errno on failure. A
// module supplies only its handle record type and its conversion loop.
#ifndef HANGUL_ICV_FRAME_H
#define HANGUL_ICV_FRAME_H

#include <cerrno>
#include <cstdlib>

#include "hangul_core.h"

namespace icv_frame {

using byte = unsigned char;

// The record behind a handle, or null for a null handle or one this module did not make.
template <class State>
const State *checked_state(const void *handle) {
    const auto *state = static_cast<const State *>(handle);
    return state && state->magic == STATE_MAGIC ? state : nullptr;
}

// convert(state, in, in_end, out, out_end) converts whole characters, advancing both cursors
// past each one written, and returns 0 at the input end or the errno value of the character
// it stopped at, with the cursors still on that character.
template <class State, class Convert>
size_t iconv(void *handle, const char **inbuf, size_t *inbytesleft, char **outbuf,
             size_t *outbytesleft, Convert convert) {
    const State *state = checked_state<State>(handle);
    if (!state) {
        errno = EBADF;
        return ICV_FAILED_SIZE;
    }
    if (!inbuf || !*inbuf) return 0;  // flush: no shift state, nothing to emit

    const auto *in = reinterpret_cast<const byte *>(*inbuf);
    const byte *const in_end = in + *inbytesleft;
    auto *out = reinterpret_cast<byte *>(*outbuf);
    byte *const out_end = out + *outbytesleft;

    const int error = convert(*state, in, in_end, out, out_end);

    *inbuf = reinterpret_cast<const char *>(in);
    *inbytesleft = static_cast<size_t>(in_end - in);
    *outbuf = reinterpret_cast<char *>(out);
    *outbytesleft = static_cast<size_t>(out_end - out);
    if (error) {
        errno = error;
        return ICV_FAILED_SIZE;
    }
    return 0;
}

// Releases a record this module made; refuses anything else with EBADF, releasing nothing.
template <class State>
void close(void *handle) {
    if (!checked_state<State>(handle)) {
        errno = EBADF;
        return;
    }
    std::free(handle);
}

}  // namespace icv_frame

#endif
