/*
 * Splits a fuzz input into settings and text, then checks a conversion against itself: pieces
 * against one call, and the way back against the text. Targets parse first, then pass the case to
 * the checks; the outcome of the one call supplies the output and the consumed length that the way
 * back needs. A broken check ends the process.
 */
#include "fuzz_support.hpp"

#include <sstream>

namespace hangul_fuzz {

// Input of any length parses; what is missing stays zero or empty. Bytes 10, 18, 1, 2, 65 give
// room 10, 18 % 16 = 2 chunks of sizes 1 and 2, and the one-byte text 65.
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

outcome expect_pieces_match_one_call(const iconv_call &call, const fuzz_case &c, std::size_t ample) {
    const outcome whole = hangul_test::call_on_heap_copies(call, c.text, ample);
    const streamed pieces = hangul_test::convert_in_chunks(call, c.text, c.chunks);
    expect(pieces == hangul_test::as_streamed(whole), "feeding the text in pieces ends elsewhere than one call",
           c.text,
           "  one call [" + hangul_test::hex(whole.written) + "] at " + std::to_string(whole.consumed) +
               "\n  pieces   [" + hangul_test::hex(pieces.output) + "] at " + std::to_string(pieces.consumed));
    return whole;
}

void expect_converts_back(const iconv_call &back, const bytes &output, const bytes &converted_text,
                          const fuzz_case &c) {
    // Twice the size covers the largest growth, an ASCII byte becoming a two-byte unit: 3 bytes
    // need 6.
    const outcome again = hangul_test::call_on_heap_copies(back, output, 2 * output.size());
    // A nonzero result fails even if the bytes match.
    expect(again.result == 0 && again.written == converted_text, "converting back does not give the text", c.text,
           "  back [" + hangul_test::hex(again.written) + "]");
}

}  // namespace hangul_fuzz
