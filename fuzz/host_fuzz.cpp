// Fuzz target for the host library, chosen at build time: one of its UTF-8 steps
// (HANGUL_FUZZ_UTF8_TO_UCS2, HANGUL_FUZZ_UCS2_TO_UTF8), called directly, or one of its chained
// routes (HANGUL_FUZZ_CP949_TO_UTF8, HANGUL_FUZZ_UTF8_TO_CP949), opened by name through its
// public API as users open it, under //TRANSLIT and by its plain names: a module and a UTF-8
// step joined by the host's pivot buffer.
// The same checks as for a module: the model at ample and at chosen room, pieces against one
// call, and the way back through the step or route of the other direction.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "support/model.hpp"

#if defined(HANGUL_FUZZ_UTF8_TO_UCS2) || defined(HANGUL_FUZZ_UCS2_TO_UTF8)
#include "support/host_steps.hpp"
#else
#include "support/host.hpp"
#endif

namespace {

using namespace hangul_test;
using namespace hangul_fuzz;

#if !defined(HANGUL_FUZZ_UTF8_TO_UCS2) && !defined(HANGUL_FUZZ_UCS2_TO_UTF8)
// A route of the host, opened once by name (to, from).
template <const char *to, const char *from>
const host_conversion &opened() {
    static const host_conversion c(to, from);
    return c;
}
constexpr char cp949[] = "CP949", cp949_translit[] = "CP949//TRANSLIT";
constexpr char utf8[] = "UTF-8", utf8_translit[] = "UTF-8//TRANSLIT";
#endif

// The step, or the route under //TRANSLIT; a route also by its plain names, where a substitute
// stops the call (and the encoder may have written the rest of the room by then).
#if defined(HANGUL_FUZZ_UTF8_TO_UCS2)
constexpr module_kind kind = module_kind::utf8_to_ucs2be;
iconv_call forward() { return utf8_to_ucs2be; }
iconv_call way_back() { return ucs2be_to_utf8; }
#elif defined(HANGUL_FUZZ_UCS2_TO_UTF8)
constexpr module_kind kind = module_kind::ucs2be_to_utf8;
iconv_call forward() { return ucs2be_to_utf8; }
iconv_call way_back() { return utf8_to_ucs2be; }
#elif defined(HANGUL_FUZZ_CP949_TO_UTF8)
constexpr module_kind kind = module_kind::cp949_to_utf8, strict_kind = module_kind::cp949_to_utf8_strict;
iconv_call forward() { return opened<utf8_translit, cp949>().call(); }
iconv_call strict() { return opened<utf8, cp949>().call(); }
iconv_call way_back() { return opened<cp949_translit, utf8_translit>().call(); }
#elif defined(HANGUL_FUZZ_UTF8_TO_CP949)
constexpr module_kind kind = module_kind::utf8_to_cp949, strict_kind = module_kind::utf8_to_cp949_strict;
iconv_call forward() { return opened<cp949_translit, utf8>().call(); }
iconv_call strict() { return opened<cp949, utf8>().call(); }
iconv_call way_back() { return opened<utf8_translit, cp949_translit>().call(); }
#else
#error "choose the step or route to fuzz"
#endif

// A route by its plain names against the model of the strict route, one call and in pieces;
// nothing for a step, which has no such names.
void check_strict(const fuzz_case &c, std::size_t ample) {
#if defined(HANGUL_FUZZ_CP949_TO_UTF8) || defined(HANGUL_FUZZ_UTF8_TO_CP949)
    const iconv_call call = strict();
    for (const std::size_t room : {ample, c.room}) {
        outcome actual = call_on_heap_copies(call, c.text, room);
        if (actual.error == EILSEQ) actual.stray_writes = actual.stray_writes_past_room;  // the room is scratch then
        const outcome expected = expected_call(strict_kind, c.text, room);
        expect(actual == expected, "the route by its plain names differs from the model", c.text,
               describe(actual, expected));
    }
    expect_pieces_match_one_call(call, c, ample);
#else
    (void)c;
    (void)ample;
#endif
}

std::size_t count(const bytes &b, std::uint8_t value) { return static_cast<std::size_t>(std::count(b.begin(), b.end(), value)); }

// Whether the way back must give the text again: nothing in it became a substitute (U+FFFD in
// UTF-8, "?" in code page 949) and nothing lay beyond UCS-2, which becomes U+FFFD or "?".
bool round_trips(const bytes &converted_text, const bytes &output) {
    if (kind == module_kind::ucs2be_to_utf8) return true;
    if (kind == module_kind::cp949_to_utf8) {
        const bytes replacement{0xEF, 0xBF, 0xBD};
        return std::search(output.begin(), output.end(), replacement.begin(), replacement.end()) == output.end();
    }
    for (std::uint8_t b : converted_text)
        if (b >= 0xF0) return false;
    return kind == module_kind::utf8_to_ucs2be || count(output, 0x3F) == count(converted_text, 0x3F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const fuzz_case c = parse(data, size);
    const iconv_call call = forward();

    // At most 2 UCS-2 bytes per UTF-8 byte, 3 UTF-8 bytes per 2 UCS-2 or code page bytes.
    const std::size_t ample = 2 * c.text.size();
    for (const std::size_t room : {ample, c.room}) {
        const outcome actual = call_on_heap_copies(call, c.text, room);
        const outcome expected = expected_call(kind, c.text, room);
        expect(actual == expected, "the host differs from the model", c.text, describe(actual, expected));
    }

    check_strict(c, ample);

    const outcome whole = expect_pieces_match_one_call(call, c, ample);

    const bytes converted_text(c.text.begin(), c.text.begin() + static_cast<std::ptrdiff_t>(whole.consumed));
    if (round_trips(converted_text, whole.written)) {
        expect_converts_back(way_back(), whole.written, converted_text, c);
    }
    return 0;
}
