/*
 * Feeds a text to a conversion through repeated calls, each on fresh heap copies. The consumed
 * offset, the window end and the remaining room carry over between calls, and the outcome of each
 * call decides which of them grows or whether the loop ends.
 */
#include "streaming.hpp"

#include <algorithm>
#include <cerrno>

namespace hangul_test {

streamed convert_in_chunks(const iconv_call &call, const bytes &text,
                           const std::vector<std::size_t> &chunks) {
    std::size_t next_chunk = 0;
    // Window and room draw from the same sequence, window first: sizes {0, 2} start with a window
    // of 1 and a room of 3.
    const auto chunk = [&] { return chunks.empty() ? text.size() + 1 : chunks[next_chunk++ % chunks.size()] + 1; };
    streamed s;
    std::size_t window_end = chunk(), room = chunk();
    for (;;) {
        const std::size_t end = std::min(window_end, text.size());
        // Starts at the consumed offset, so the bytes of an incomplete character are offered again
        // together with those that follow.
        const bytes window(text.begin() + static_cast<std::ptrdiff_t>(s.consumed),
                           text.begin() + static_cast<std::ptrdiff_t>(end));
        const outcome o = call_on_heap_copies(call, window, room);
        s.output.insert(s.output.end(), o.written.begin(), o.written.end());
        s.consumed += o.consumed;
        room = o.out_left;
        if (o.result != static_cast<std::size_t>(-1) || o.error == EINVAL) {
            // With no more text to add, EINVAL is final and is kept as the error; a successful
            // call leaves 0.
            if (end == text.size()) {
                s.error = o.error;
                return s;
            }
            window_end = end + chunk();
        } else if (o.error == E2BIG) {
            room += chunk();
        } else {
            s.error = o.error;
            return s;
        }
    }
}

streamed as_streamed(const outcome &one_call) { return {one_call.written, one_call.consumed, one_call.error}; }

}  // namespace hangul_test
