// Fuzz target for one of the host library's chained routes, opened by name through its public
// API as users open it, chosen at build time (HANGUL_FUZZ_CP949_TO_UTF8 or
// HANGUL_FUZZ_UTF8_TO_CP949) under //TRANSLIT: a module and a UTF-8 step joined by the host's
// pivot buffer.
// The same checks as for a module: the model at ample and at chosen room, pieces against one
// call, and the way back through the other route.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "support/host.hpp"
#include "support/model.hpp"

namespace {

using namespace hangul_test;
using namespace hangul_fuzz;

// The route under //TRANSLIT, and by its plain names, where a substitute stops the call (and the
// encoder may have written the rest of the room by then).
#if defined(HANGUL_FUZZ_CP949_TO_UTF8)
constexpr module_kind kind = module_kind::cp949_to_utf8, strict_kind = module_kind::cp949_to_utf8_strict;
constexpr const char *to = "UTF-8//TRANSLIT", *strict_to = "UTF-8", *from = "CP949";
#elif defined(HANGUL_FUZZ_UTF8_TO_CP949)
constexpr module_kind kind = module_kind::utf8_to_cp949, strict_kind = module_kind::utf8_to_cp949_strict;
constexpr const char *to = "CP949//TRANSLIT", *strict_to = "CP949", *from = "UTF-8";
#else
#error "choose the route to fuzz"
#endif

const host_conversion &route() {
    static const host_conversion c(to, from);
    return c;
}

const host_conversion &strict_route() {
    static const host_conversion c(strict_to, from);
    return c;
}

const host_conversion &way_back() {
    static const host_conversion c((std::string(from) + "//TRANSLIT").c_str(), to);
    return c;
}

std::size_t count(const bytes &b, std::uint8_t value) { return static_cast<std::size_t>(std::count(b.begin(), b.end(), value)); }

// Whether the way back must give the text again: nothing in it became a substitute (U+FFFD in
// UTF-8, "?" in code page 949) and nothing lay beyond UCS-2.
bool round_trips(const bytes &converted_text, const bytes &output) {
    if (kind == module_kind::cp949_to_utf8) {
        const bytes replacement{0xEF, 0xBF, 0xBD};
        return std::search(output.begin(), output.end(), replacement.begin(), replacement.end()) == output.end();
    }
    for (std::uint8_t b : converted_text)
        if (b >= 0xF0) return false;
    return count(output, 0x3F) == count(converted_text, 0x3F);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const fuzz_case c = parse(data, size);
    const iconv_call call = route().call();

    const std::size_t ample = 2 * c.text.size();  // at most 3 UTF-8 bytes per 2 code page bytes
    for (const std::size_t room : {ample, c.room}) {
        const outcome actual = call_on_heap_copies(call, c.text, room);
        const outcome expected = expected_call(kind, c.text, room);
        expect(actual == expected, "the route differs from the model", c.text, describe(actual, expected));
    }

    const iconv_call strict = strict_route().call();
    for (const std::size_t room : {ample, c.room}) {
        outcome actual = call_on_heap_copies(strict, c.text, room);
        if (actual.error == EILSEQ) actual.stray_writes = actual.stray_writes_past_room;  // the room is scratch then
        const outcome expected = expected_call(strict_kind, c.text, room);
        expect(actual == expected, "the route by its plain names differs from the model", c.text, describe(actual, expected));
    }
    expect_pieces_match_one_call(strict, c, ample);

    const outcome whole = expect_pieces_match_one_call(call, c, ample);

    const bytes converted_text(c.text.begin(), c.text.begin() + static_cast<std::ptrdiff_t>(whole.consumed));
    if (round_trips(converted_text, whole.written)) {
        expect_converts_back(way_back().call(), whole.written, converted_text, c);
    }
    return 0;
}
