// Fuzz target for one module, chosen at build time (HANGUL_FUZZ_ENCODER, _DECODER_LITTLE or
// _DECODER_BIG). For each text it checks the real entry point against the reference model at
// ample room and at the room the input chose, that feeding the text in pieces ends where one
// call does with the same output, and that converting back with the partner module gives the
// text again when nothing was substituted. The part of the text that converts is also repeated
// past a few search windows, the whole text after it, and checked against the model again.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "search_window.h"
#include "support/model.hpp"
#include "support/module.hpp"

namespace {

using namespace hangul_test;
using namespace hangul_fuzz;

#if defined(HANGUL_FUZZ_ENCODER)
constexpr module_kind kind = module_kind::encoder;
constexpr const char *module_path = HANGUL_ENCODER;
constexpr const char *partner_path = HANGUL_DECODER_BIG;
#elif defined(HANGUL_FUZZ_DECODER_LITTLE)
constexpr module_kind kind = module_kind::decoder_little;
constexpr const char *module_path = HANGUL_DECODER_LITTLE;
constexpr const char *partner_path = HANGUL_ENCODER;
#elif defined(HANGUL_FUZZ_DECODER_BIG)
constexpr module_kind kind = module_kind::decoder_big;
constexpr const char *module_path = HANGUL_DECODER_BIG;
constexpr const char *partner_path = HANGUL_ENCODER;
#else
#error "choose the module to fuzz"
#endif

struct loaded {
    module mod{module_path};
    module partner{partner_path};
    open_handle handle{mod};
    open_handle partner_handle{partner};
};

const loaded &modules() {
    static const loaded l;
    return l;
}

void expect_model(const iconv_call &call, const bytes &text, std::size_t room) {
    const outcome actual = call_on_heap_copies(call, text, room);
    const outcome expected = expected_call(kind, text, room);
    if (!(actual == expected)) fail("the call differs from the model", text, describe(actual, expected));
}

// The UCS-2BE form of the decoder's output, which the encoder takes back.
bytes as_big_endian(const bytes &units) {
    if (kind != module_kind::decoder_little) return units;
    bytes swapped(units);
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return swapped;
}

// Whether converting the converted part of text back must give it again: nothing in it was
// replaced by a substitute, which has no way back.
bool round_trips(const bytes &converted_text, const bytes &output) {
    if (kind == module_kind::encoder) {
        for (std::size_t i = 0; i + 1 < converted_text.size(); i += 2) {
            const std::uint32_t unit = std::uint32_t{converted_text[i]} << 8 | converted_text[i + 1];
            if (unit != 0x3F && encoded_unit(unit) == bytes{0x3F}) return false;
        }
        return true;
    }
    const bytes big = as_big_endian(output);
    for (std::size_t i = 0; i + 1 < big.size(); i += 2)
        if (big[i] == 0xFF && big[i + 1] == 0xFD) return false;
    return true;
}

// The converted part of a text repeated until it fills two windows of two-byte characters,
// then the whole text, so that whatever stops the text falls after several window edges.
bytes past_windows(const bytes &converted_text, const bytes &text) {
    constexpr std::size_t size = 2 * 2 * search_window::most_keys;
    bytes long_text;
    long_text.reserve(size + converted_text.size() + text.size());
    while (long_text.size() < size) long_text.insert(long_text.end(), converted_text.begin(), converted_text.end());
    long_text.insert(long_text.end(), text.begin(), text.end());
    return long_text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const fuzz_case c = parse(data, size);
    const loaded &m = modules();
    const iconv_call call = m.handle.call();

    // Two output bytes per input byte is ample for every module.
    const std::size_t ample = 2 * c.text.size();
    expect_model(call, c.text, ample);
    expect_model(call, c.text, c.room);

    const outcome whole = expect_pieces_match_one_call(call, c, ample);

    const bytes converted_text(c.text.begin(), c.text.begin() + static_cast<std::ptrdiff_t>(whole.consumed));
    if (round_trips(converted_text, whole.written)) {
        const bytes back_input = as_big_endian(whole.written);
        expect_converts_back(m.partner_handle.call(), back_input, converted_text, c);
    }

    if (!converted_text.empty()) {
        const bytes long_text = past_windows(converted_text, c.text);
        const std::size_t long_ample = 2 * long_text.size();
        expect_model(call, long_text, long_ample);
        expect_model(call, long_text, long_ample / 2 * c.room / 255);  // anywhere in the output
    }
    return 0;
}
