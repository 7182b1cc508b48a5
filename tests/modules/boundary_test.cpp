// Every short input through the real entry points, against the reference model, with every
// output room up to what the input can need, and buffers that end at guard pages: result,
// errno, both stored cursors, both stored counts and the bytes written must all match, and
// nothing past the output cursor may change.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <thread>

#include "support/boundary_check.hpp"
#include "support/host.hpp"
#include "support/module_cases.hpp"
#include "support/module.hpp"

namespace {

using namespace hangul_test;

// Checks every input of `size` bytes whose first byte lies in [first_low, first_high].
void check_every_input(boundary_checker &checker, std::size_t size, unsigned first_low = 0,
                       unsigned first_high = 0xFF) {
    std::uint8_t input[3] = {};
    const std::uint32_t tail_count = 1u << (8 * (size - 1));
    for (unsigned first = first_low; first <= first_high; ++first) {
        input[0] = static_cast<std::uint8_t>(first);
        for (std::uint32_t tail = 0; tail < tail_count; ++tail) {
            for (std::size_t i = 1; i < size; ++i) input[i] = static_cast<std::uint8_t>(tail >> (8 * (size - 1 - i)));
            if (!checker.check(input, size)) return;
        }
    }
}

// A decoder writes 2 bytes per character, so three input bytes need at most 6 bytes of room.
constexpr std::size_t decoder_max_room = 6;
// An encoder writes at most 2 bytes per unit, so two units need at most 4.
constexpr std::size_t encoder_max_room = 4;

class decoder_boundaries : public testing::TestWithParam<module_case> {
  protected:
    module mod{GetParam().path};
    open_handle handle{mod};
    boundary_checker checker{handle.call(), GetParam().kind, 3, decoder_max_room};
};

TEST_P(decoder_boundaries, every_input_of_one_and_two_bytes) {
    check_every_input(checker, 1);
    check_every_input(checker, 2);
    EXPECT_EQ(checker.calls(), (256u + 65536u) * (decoder_max_room + 1) * 2);
}

// The 16.7 million three-byte inputs, in eight slices by first byte so that ctest can run the
// slices side by side.
class decoder_three_byte_boundaries : public testing::TestWithParam<std::tuple<module_case, unsigned>> {
  protected:
    module mod{std::get<0>(GetParam()).path};
    open_handle handle{mod};
    boundary_checker checker{handle.call(), std::get<0>(GetParam()).kind, 3, decoder_max_room};
};

constexpr unsigned first_byte_slices = 8;

TEST_P(decoder_three_byte_boundaries, every_input_of_three_bytes) {
    const unsigned width = 256 / first_byte_slices, low = std::get<1>(GetParam()) * width;
    check_every_input(checker, 3, low, low + width - 1);
    EXPECT_EQ(checker.calls(), std::size_t{width} * 65536 * (decoder_max_room + 1) * 2);
}

INSTANTIATE_TEST_SUITE_P(, decoder_boundaries, testing::ValuesIn(decoder_modules),
                         [](const auto &instance) { return std::string(instance.param.name); });
INSTANTIATE_TEST_SUITE_P(, decoder_three_byte_boundaries,
                         testing::Combine(testing::ValuesIn(decoder_modules), testing::Range(0u, first_byte_slices)),
                         [](const auto &instance) {
                             return std::string(std::get<0>(instance.param).name) + "_first_bytes_" +
                                    std::to_string(std::get<1>(instance.param));
                         });

class encoder_boundaries : public testing::Test {
  protected:
    bool check_pair(std::uint32_t first, std::uint32_t second) {
        const std::uint8_t input[4] = {static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
                                       static_cast<std::uint8_t>(second >> 8), static_cast<std::uint8_t>(second)};
        return checker.check(input, 4);
    }

    module mod{HANGUL_ENCODER};
    open_handle handle{mod};
    boundary_checker checker{handle.call(), module_kind::encoder, 4, encoder_max_room};
};

TEST_F(encoder_boundaries, every_input_of_one_two_and_three_bytes) {
    // Every UCS-2 unit, alone and followed by the first byte of another: the odd byte at the
    // end must stop the call with EINVAL after the unit, whatever the room.
    check_every_input(checker, 1);
    check_every_input(checker, 2);
    check_every_input(checker, 3);
    EXPECT_EQ(checker.calls(), (256u + 65536u + 65536u * 256u) * (encoder_max_room + 1) * 2);
}

// Units that stand for each way a unit can go, and the edges between them.
constexpr std::uint16_t telling_units[] = {
    0x0000, 0x0041, 0x007F,                  // one byte
    0x0080, 0x00A0, 0x00AE, 0x20AC, 0xF6FF,  // substitute, around the table
    0x00A1, 0x3000, 0x4E00, 0xAC00, 0xAC02, 0xD7A3, 0xFFE6,  // two bytes from the table
    0xF700, 0xF75D, 0xF75E, 0xF7BB,          // two bytes, user-defined
    0xF7BC, 0xF8FF, 0xFFFD,                  // substitute again
    0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFE, 0xFFFF,  // refused, and their edges
};

constexpr std::size_t random_pairs = 1u << 21;

TEST_F(encoder_boundaries, pairs_of_units) {
    // Every unit before and after each telling unit...
    for (std::uint32_t unit = 0; unit <= 0xFFFF; ++unit)
        for (std::uint16_t telling : telling_units)
            if (!check_pair(unit, telling) || !check_pair(telling, unit)) return;
    // ...and a fixed sample from the whole square.
    std::mt19937 random(949);
    for (std::size_t i = 0; i < random_pairs; ++i)
        if (!check_pair(random() & 0xFFFF, random() & 0xFFFF)) return;
    EXPECT_EQ(checker.calls(),
              (65536 * std::size(telling_units) * 2 + random_pairs) * (encoder_max_room + 1) * 2);
}

// The full square of 2^32 pairs takes a few minutes on all cores: run it by setting
// HANGUL_BOUNDARY_FULL_SQUARE=1.
TEST(encoder_full_square, every_pair_of_units) {
    if (!std::getenv("HANGUL_BOUNDARY_FULL_SQUARE")) GTEST_SKIP() << "set HANGUL_BOUNDARY_FULL_SQUARE=1 to run";
    module mod(HANGUL_ENCODER);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const open_handle handle(mod);
            boundary_checker checker(handle.call(), module_kind::encoder, 4, encoder_max_room);
            for (std::uint32_t first = t; first <= 0xFFFF; first += threads) {
                std::uint8_t input[4] = {static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first)};
                for (std::uint32_t second = 0; second <= 0xFFFF; ++second) {
                    input[2] = static_cast<std::uint8_t>(second >> 8);
                    input[3] = static_cast<std::uint8_t>(second);
                    if (!checker.check(input, 4)) return;
                }
            }
        });
    }
    for (auto &w : workers) w.join();
}

// Runs of single-byte characters, which the modules and the host's UTF-8 steps convert a block
// at a time: runs of every length up to a few blocks, then a double-byte, an invalid or an
// incomplete character, then another run, at every output room, with input and output ending at
// guard pages, so that a block read or written past either end crashes.
struct run_case {
    const char *name;
    const char *path;  // a module, or null for a route of the host opened by the names below
    module_kind kind;
    bytes single;                 // one single-byte character
    std::vector<bytes> enders;  // what may follow a run
    const char *to = nullptr, *from = nullptr;
    bool room_is_scratch = false;
};

void PrintTo(const run_case &c, std::ostream *os) { *os << c.name; }

const run_case run_cases[] = {
    {"decoder_little", HANGUL_DECODER_LITTLE, module_kind::decoder_little, {0x41}, {{}, {0xB0, 0xA1}, {0xC7, 0x41}, {0xB0}}},
    {"decoder_big", HANGUL_DECODER_BIG, module_kind::decoder_big, {0x41}, {{}, {0xB0, 0xA1}, {0xC7, 0x41}, {0xB0}}},
    {"encoder", HANGUL_ENCODER, module_kind::encoder, {0x00, 0x41}, {{}, {0xAC, 0x00}, {0xD8, 0x00}, {0xAC}}},
    {"cp949_to_utf8", nullptr, module_kind::cp949_to_utf8, {0x41}, {{}, {0xB0, 0xA1}, {0xC7, 0x41}, {0xB0}, {0xA2, 0xE6}},
     "UTF-8//TRANSLIT", "CP949"},
    {"cp949_to_utf8_strict", nullptr, module_kind::cp949_to_utf8_strict, {0x41}, {{0xB0, 0xA1}, {0xA2, 0xE6}}, "UTF-8", "CP949"},
    {"utf8_to_cp949", nullptr, module_kind::utf8_to_cp949, {0x41},
     {{}, {0xEA, 0xB0, 0x80}, {0xFF}, {0xEA, 0xB0}, {0xF0, 0x9F, 0x98, 0x80}, {0xE2, 0x82, 0xAC}}, "CP949//TRANSLIT", "UTF-8"},
    {"utf8_to_cp949_strict", nullptr, module_kind::utf8_to_cp949_strict, {0x41}, {{0xEA, 0xB0, 0x80}, {0xE2, 0x82, 0xAC}},
     "CP949", "UTF-8", true},
};

class run_boundaries : public testing::TestWithParam<run_case> {};

TEST_P(run_boundaries, runs_around_the_block_size_at_every_room) {
    constexpr std::size_t longest_run = 50, max_input = 2 * (longest_run + 17) + 2, max_room = 2 * max_input;
    const run_case &c = GetParam();
    std::optional<module> mod;
    std::optional<open_handle> handle;
    std::optional<host_conversion> route;
    iconv_call call;
    if (c.path != nullptr) {
        call = handle.emplace(mod.emplace(c.path)).call();
    } else {
        call = route.emplace(c.to, c.from).call();
    }
    boundary_checker checker(call, c.kind, max_input, max_room, c.room_is_scratch);
    for (std::size_t before = 0; before <= longest_run; ++before)
        for (const bytes &ender : c.enders)
            for (std::size_t after : {0u, 1u, 17u}) {
                bytes text;
                for (std::size_t i = 0; i < before; ++i) text.insert(text.end(), c.single.begin(), c.single.end());
                text.insert(text.end(), ender.begin(), ender.end());
                for (std::size_t i = 0; i < after; ++i) text.insert(text.end(), c.single.begin(), c.single.end());
                ASSERT_TRUE(checker.check(text.data(), text.size()));
            }
}

INSTANTIATE_TEST_SUITE_P(, run_boundaries, testing::ValuesIn(run_cases),
                         [](const auto &instance) { return std::string(instance.param.name); });

// The host's chained routes, opened by name: a module and a UTF-8 step joined by the pivot,
// whose cursor is put back on a character boundary whenever the caller's room runs out.
struct route_case {
    const char *name;
    const char *to, *from;
    module_kind kind;
    std::size_t max_room;                   // for three characters
    std::vector<std::uint8_t> telling_leads;  // first bytes of the three-byte inputs checked
    bool room_is_scratch = false;           // the encoder writes the caller's output before the host settles it
};

void PrintTo(const route_case &r, std::ostream *os) { *os << r.name; }

const route_case chained_routes[] = {
    // single bytes, the ends of both lead bands, table rows, the user-defined rows
    {"cp949_to_utf8", "UTF-8//TRANSLIT", "CP949", module_kind::cp949_to_utf8, 9,
     {0x00, 0x41, 0x7F, 0x80, 0x81, 0xA1, 0xA2, 0xB0, 0xC6, 0xC7, 0xC9, 0xFD, 0xFE, 0xFF}},
    // single bytes, stray trail bytes, every kind of lead with its narrowed second byte
    {"utf8_to_cp949", "CP949//TRANSLIT", "UTF-8", module_kind::utf8_to_cp949, 6,
     {0x41, 0x7F, 0x80, 0xBF, 0xC1, 0xC2, 0xDF, 0xE0, 0xEA, 0xED, 0xEF, 0xF0, 0xF4, 0xF5}},
    // The plain names, where a substitute stops the call: the leads of unmapped pairs, of
    // characters without a counterpart and of those beyond UCS-2.
    {"cp949_to_utf8_strict", "UTF-8", "CP949", module_kind::cp949_to_utf8_strict, 9, {0x41, 0x80, 0xA2, 0xC9, 0xFF}},
    {"utf8_to_cp949_strict", "CP949", "UTF-8", module_kind::utf8_to_cp949_strict, 6, {0x41, 0xC2, 0xE2, 0xEF, 0xF0}, true},
};

class route_boundaries : public testing::TestWithParam<route_case> {};

// Every input of one and two bytes, and every three-byte input after a telling first byte; the
// sweep of all 16.7 million three-byte inputs per route was run once and left out for its length.
TEST_P(route_boundaries, every_input_of_one_and_two_bytes_and_three_after_telling_leads) {
    const route_case &r = GetParam();
    const host_conversion route(r.to, r.from);
    boundary_checker checker(route.call(), r.kind, 3, r.max_room, r.room_is_scratch);
    check_every_input(checker, 1);
    check_every_input(checker, 2);
    for (std::uint8_t lead : r.telling_leads) check_every_input(checker, 3, lead, lead);
    EXPECT_EQ(checker.calls(), (256u + 65536u + r.telling_leads.size() * 65536u) * (r.max_room + 1) * 2);
}

INSTANTIATE_TEST_SUITE_P(, route_boundaries, testing::ValuesIn(chained_routes),
                         [](const auto &instance) { return std::string(instance.param.name); });

}  // namespace
