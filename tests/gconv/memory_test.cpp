// The bridge without memory to be had: a call larger than its buffer on the stack takes one
// from the heap for its rounds, and where the heap refuses it, converts the same in smaller
// rounds on the stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gconv_support.hpp"
#include "support/allocation_counter.hpp"
#include "support/outcome.hpp"
#include "support/utf8.hpp"

namespace {

using hangul_gconv_test::descriptor;
using hangul_gconv_test::name;
using hangul_test::bytes;
namespace allocations = hangul_test::allocations;

// One call of the descriptor on the whole input with ample room, allocations failing from the
// first one on if refuse: the output, and how many allocations were refused.
std::pair<bytes, std::size_t> convert_all(const descriptor &cd, const bytes &input, bool refuse) {
    bytes output(4 * input.size() + 16);
    char *in = const_cast<char *>(reinterpret_cast<const char *>(input.data()));
    char *out = reinterpret_cast<char *>(output.data());
    std::size_t in_left = input.size(), out_left = output.size();
    allocations::start(refuse ? 0 : static_cast<std::size_t>(-1));
    const std::size_t result = iconv(cd.get(), &in, &in_left, &out, &out_left);
    const allocations::tally t = allocations::stop();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(in_left, 0u);
    EXPECT_EQ(t.releases, t.allocations) << "what a call takes from the heap it gives back";
    output.resize(output.size() - out_left);
    return {output, t.refused};
}

TEST(gconv_memory, without_a_heap_the_rounds_are_smaller_and_the_output_the_same) {
    bytes code, unicode;
    for (std::size_t i = 0; i < 30000; ++i) {  // several rounds of either direction
        const std::uint32_t c = i % 4 == 0 ? 0x20 : 0xAC00 + static_cast<std::uint32_t>(i % 11172);
        hangul_test::append_utf8(unicode, c);
    }
    const descriptor encoding(name, "UTF-8"), decoding("WCHAR_T", name);
    ASSERT_TRUE(encoding.is_open() && decoding.is_open());
    const auto [encoded, none] = convert_all(encoding, unicode, false);
    EXPECT_EQ(none, 0u);
    const auto [encoded_without, refused] = convert_all(encoding, unicode, true);
    EXPECT_GT(refused, 0u) << "the bridge asked the heap for nothing";
    EXPECT_EQ(encoded_without, encoded);

    // Decoding to the internal form itself is the last step, which goes through a pivot too.
    const auto [decoded, none_decoding] = convert_all(decoding, encoded, false);
    const auto [decoded_without, refused_decoding] = convert_all(decoding, encoded, true);
    EXPECT_GT(refused_decoding, 0u);
    EXPECT_EQ(decoded_without, decoded);
    EXPECT_EQ(decoded.size(), 4 * 30000u);
}

}  // namespace
