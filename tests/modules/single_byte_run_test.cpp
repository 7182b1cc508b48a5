// Runs of single-byte characters, which every module converts a block at a time: run lengths
// around and across the block size, ended by the input end or by each kind of character that
// can follow, after a double-byte character or not, with the buffers at odd and even offsets
// from a block boundary. The boundary checker compares every case at every output room with
// the reference model and watches every byte past the output cursor; successful cases are
// replayed at every split and room.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/boundary_check.hpp"
#include "support/conversion.hpp"
#include "support/model.hpp"
#include "support/module.hpp"
#include "support/module_cases.hpp"

namespace {

using namespace hangul_test;

bool is_encoder(const module_case &m) { return m.kind == module_kind::encoder; }

bytes ucs2be(std::uint16_t u) { return {static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)}; }

// The single-byte character of value v in this module's input.
bytes single_byte(const module_case &m, std::uint8_t v) { return is_encoder(m) ? ucs2be(v) : bytes{v}; }

// A character of the code page given by its code and its code point, in this module's input.
bytes character(const module_case &m, std::uint16_t code, std::uint16_t unicode) {
    return is_encoder(m) ? ucs2be(unicode) : ucs2be(code);
}

// What can end a run: a character, or an input error (stops = true) after which nothing
// follows; nullopt stands for the end of the input. Among the encoder's units, U+0080 and
// U+3000 each have one byte that looks single-byte.
struct follower {
    bytes in;
    bool stops = false;
};

std::vector<std::optional<follower>> followers(const module_case &m) {
    std::vector<std::optional<follower>> f{std::nullopt, follower{character(m, 0xB0A1, 0xAC00)},
                                           follower{character(m, 0xC9A1, 0xF700)},
                                           follower{character(m, 0xA1A4, 0x00B7)}};
    if (is_encoder(m)) {
        f.push_back(follower{ucs2be(0x3000)});
        f.push_back(follower{ucs2be(0x0080)});  // no counterpart: "?"
        f.push_back(follower{ucs2be(0xFFFD)});  // no counterpart: "?"
        f.push_back(follower{{0xD8, 0x00}, true});  // a surrogate: EILSEQ
        f.push_back(follower{{0x00}, true});        // half a unit: EINVAL
    } else {
        f.push_back(follower{{0x80, 0x41}});  // well-formed, no table entry: U+FFFD
        f.push_back(follower{{0xFF, 0xFE}});  // well-formed, no table entry: U+FFFD
        f.push_back(follower{{0x81, 0x20}, true});  // ill-formed: EILSEQ
        f.push_back(follower{{0xB0}, true});        // a lead byte alone: EINVAL
    }
    return f;
}

class single_byte_runs : public testing::TestWithParam<module_case> {};

// Lengths below, at and past one and several blocks of 16.
std::vector<std::size_t> run_lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    lengths.insert(lengths.end(), {47, 48, 49, 63, 64, 65, 100});
    return lengths;
}

TEST_P(single_byte_runs, every_length_ending_every_way_at_every_room) {
    const module_case &m = GetParam();
    const module mod(m.path);
    const open_handle handle(mod);
    for (const bool after_double_byte : {false, true})
        for (const std::size_t length : run_lengths())
            for (const std::optional<follower> &ender : followers(m)) {
                bytes input;
                auto append = [&input](const bytes &b) { input.insert(input.end(), b.begin(), b.end()); };
                if (after_double_byte) append(character(m, 0xB0A1, 0xAC00));
                // Values cycle through 0x00..0x7F, so 0x00 and 0x7F fall inside long runs.
                for (std::size_t i = 0; i < length; ++i) append(single_byte(m, static_cast<std::uint8_t>(i * 37 % 0x80)));
                if (ender) append(ender->in);
                const bool valid = !ender || !ender->stops;
                if (valid)  // a second run, right after the character that ended the first
                    for (std::size_t i = 0; i < 20; ++i) append(single_byte(m, 'a'));

                SCOPED_TRACE("run of " + std::to_string(length) + ", input [" + hex(input) + "]");
                const bytes output = expected_call(m.kind, input, 2 * input.size()).written;
                boundary_checker checker(handle.call(), m.kind, input.size(), output.size() + 2);
                for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{8}})
                    ASSERT_TRUE(checker.check(input.data(), input.size(), offset));
                if (valid) expect_replays(handle.call(), input, output);
            }
}

INSTANTIATE_TEST_SUITE_P(, single_byte_runs, testing::ValuesIn(every_module),
                         [](const auto &instance) { return std::string(instance.param.name); });

}  // namespace
