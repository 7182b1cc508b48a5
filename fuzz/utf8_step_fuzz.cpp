// Fuzz target for one of the host library's UTF-8 steps, chosen at build time
// (HANGUL_FUZZ_UTF8_TO_UCS2 or HANGUL_FUZZ_UCS2_TO_UTF8). As for the modules: the step against
// the reference model at ample room and at the room the input chose, feeding in pieces against
// one call, and the way back through the other step.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "support/model.hpp"
#include "utf8.hpp"

namespace {

using namespace hangul_test;
using namespace hangul_fuzz;

#if defined(HANGUL_FUZZ_UTF8_TO_UCS2)
constexpr module_kind kind = module_kind::utf8_to_ucs2be;
constexpr auto *step = hangul_iconv_host::utf8_to_ucs2be;
constexpr auto *way_back = hangul_iconv_host::ucs2be_to_utf8;
#elif defined(HANGUL_FUZZ_UCS2_TO_UTF8)
constexpr module_kind kind = module_kind::ucs2be_to_utf8;
constexpr auto *step = hangul_iconv_host::ucs2be_to_utf8;
constexpr auto *way_back = hangul_iconv_host::utf8_to_ucs2be;
#else
#error "choose the step to fuzz"
#endif

iconv_call call_of(decltype(step) fn) {
    return [fn](const char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
        return fn(nullptr, in, in_left, out, out_left);
    };
}

// Code points beyond UCS-2 become U+FFFD, which has no way back; everything else returns.
bool round_trips(const bytes &converted_text) {
    if (kind == module_kind::ucs2be_to_utf8) return true;
    for (std::uint8_t b : converted_text)
        if (b >= 0xF0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const fuzz_case c = parse(data, size);
    const iconv_call call = call_of(step);

    const std::size_t ample = 2 * c.text.size();  // UTF-8 to UCS-2: 2 per byte; back: 3 per 2
    for (const std::size_t room : {ample, c.room}) {
        const outcome actual = call_on_heap_copies(call, c.text, room);
        const outcome expected = expected_call(kind, c.text, room);
        expect(actual == expected, "the step differs from the model", c.text, describe(actual, expected));
    }

    const outcome whole = expect_pieces_match_one_call(call, c, ample);

    const bytes converted_text(c.text.begin(), c.text.begin() + static_cast<std::ptrdiff_t>(whole.consumed));
    if (round_trips(converted_text)) {
        expect_converts_back(call_of(way_back), whole.written, converted_text, c);
    }
    return 0;
}
