// Decoding then encoding gives back the bytes: every code of the table, every user-defined
// code and a mixed text.

#include <gtest/gtest.h>

#include "support/conversion.hpp"
#include "support/module.hpp"
#include "support/pair_data.hpp"

namespace {

using namespace hangul_test;

// Converts a whole input in one call with ample room; the conversion must succeed.
bytes convert_all(const module &mod, const bytes &input) {
    const outcome o = open_handle(mod).run(input, 2 * input.size() + 2);
    EXPECT_EQ(o.result, 0u) << o;
    return o.written;
}

class round_trip : public testing::Test {
  protected:
    module decoder{HANGUL_DECODER_BIG};
    module encoder{HANGUL_ENCODER};
};

TEST_F(round_trip, every_table_code_and_user_defined_code) {
    bytes codes;
    std::size_t count = 0;
    for (const auto &[code, unicode] : published_pairs()) {
        if (is_dropped_code(code)) continue;
        codes.insert(codes.end(), {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)});
        ++count;
    }
    for (std::uint8_t lead : {std::uint8_t{0xC9}, std::uint8_t{0xFE}})
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail, ++count)
            codes.insert(codes.end(), {lead, static_cast<std::uint8_t>(trail)});
    ASSERT_EQ(count, 17046u + 188u);

    const bytes ucs2 = convert_all(decoder, codes);
    ASSERT_EQ(ucs2.size(), codes.size());
    EXPECT_EQ(convert_all(encoder, ucs2), codes);
}

TEST_F(round_trip, mixed_text_there_and_back) {
    // "Hello, 안녕하세요 ― 한자 漢字 (ㄱ) №1" NUL "똠방각하" LF in code page 949: 32 characters
    const bytes text{0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x2C, 0x20, 0xBE, 0xC8, 0xB3, 0xE7, 0xC7, 0xCF,
                     0xBC, 0xBC, 0xBF, 0xE4, 0x20, 0xA1, 0xAA, 0x20, 0xC7, 0xD1, 0xC0, 0xDA, 0x20,
                     0xF9, 0xD3, 0xED, 0xAE, 0x20, 0x28, 0xA4, 0xA1, 0x29, 0x20, 0xA2, 0xE0, 0x31,
                     0x00, 0x8C, 0x63, 0xB9, 0xE6, 0xB0, 0xA2, 0xC7, 0xCF, 0x0A};
    const bytes ucs2 = convert_all(decoder, text);
    EXPECT_EQ(ucs2.size(), 2 * 33u);
    EXPECT_EQ(hex(convert_all(encoder, ucs2)), hex(text));
}

}  // namespace
