#include "fuzz_support.hpp"

#include <cerrno>
#include <sstream>

namespace hangul_fuzz {

fuzz_case parse(const std::uint8_t *data, std::size_t size) {
    fuzz_case c;
    std::size_t at = 0;
    if (at < size) c.room = data[at++];
    const std::size_t chunk_count = at < size ? data[at++] % 16 : 0;
    for (std::size_t i = 0; i < chunk_count && at < size; ++i) c.chunks.push_back(data[at++]);
    c.text.assign(data + at, data + size);
    return c;
}

void fail(const char *what, const bytes &text, const std::string &details) {
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n  text [%s]\n%s\n", what, hangul_test::hex(text).c_str(),
                 details.c_str());
    std::abort();
}

std::string describe(const outcome &actual, const outcome &expected) {
    std::ostringstream s;
    s << "  got   " << actual << "\n  model " << expected;
    return s.str();
}

streamed convert_in_chunks(const hangul_test::iconv_call &call, const bytes &text,
                           const std::vector<std::size_t> &chunks) {
    std::size_t next_chunk = 0;
    const auto chunk = [&] { return chunks.empty() ? text.size() + 1 : chunks[next_chunk++ % chunks.size()] + 1; };
    streamed s;
    std::size_t window_end = chunk(), room = chunk();
    for (;;) {
        const std::size_t end = std::min(window_end, text.size());
        const bytes window(text.begin() + static_cast<std::ptrdiff_t>(s.consumed),
                           text.begin() + static_cast<std::ptrdiff_t>(end));
        const outcome o = hangul_test::call_on_heap_copies(call, window, room);
        s.output.insert(s.output.end(), o.written.begin(), o.written.end());
        s.consumed += o.consumed;
        room = o.out_left;
        if (o.result == 0 || o.error == EINVAL) {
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

}  // namespace hangul_fuzz
