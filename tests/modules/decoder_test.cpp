// The two decoders, code page 949 to UCS-2LE and UCS-2BE, through their real entry points.

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "hangul_core.h"
#include "support/conversion.hpp"
#include "support/host.hpp"
#include "support/model.hpp"
#include "support/module.hpp"
#include "support/pair_data.hpp"

namespace {

using namespace hangul_test;

// Runs byte strings through both decoders and compares each whole outcome: the result, the error,
// the bytes consumed and the bytes written. The fixture loads the module named by the parameter,
// opens a handle on it, and opens the same conversion by name through the host library. Expected
// units are written as numbers and put into the parameter's byte order, so one set of cases serves
// both modules. What is expected comes from the reference model, from tables written by hand and
// from the pair file, while a few tests look at the handle record and at exported symbols
// directly.
struct decoder_kind {
    const char *name;
    const char *path;
    const char *target;  // the encoding name that selects it through the host library
    bool little_endian;
};

const decoder_kind decoders[] = {
    {"little", HANGUL_DECODER_LITTLE, "UCS-2LE", true},
    {"big", HANGUL_DECODER_BIG, "UCS-2BE", false},
};

class decoder : public testing::TestWithParam<decoder_kind> {
  protected:
    // Lays out expected units as the decoder under test should write them: 0xAC00 becomes 00 AC
    // for the little-endian module and AC 00 for the big-endian one.
    bytes units(std::initializer_list<std::uint16_t> values) const {
        bytes out;
        for (std::uint16_t v : values) {
            const auto high = static_cast<std::uint8_t>(v >> 8), low = static_cast<std::uint8_t>(v);
            if (GetParam().little_endian) out.insert(out.end(), {low, high});
            else out.insert(out.end(), {high, low});
        }
        return out;
    }
    iconv_call call() const { return open.call(); }
    outcome run(const bytes &input, std::size_t room) const { return open.run(input, room); }

    // Declaration order matters: the handle is opened on the module, so the module must be built
    // first and destroyed last.
    module mod{GetParam().path};
    open_handle open{mod};
    // Borrowed from `open` for the tests that call the raw entry point or read the record; they
    // never close it themselves.
    void *handle = open.get();
    // The same module as a user reaches it: loaded by the host library, by name, keeping the
    // module's substitutes.
    host_conversion by_name{(std::string(GetParam().target) + "//TRANSLIT").c_str(), "CP949"};
};

TEST_P(decoder, every_single_byte_maps_to_itself) {
    bytes all;
    for (unsigned b = 0; b < 0x80; ++b) {
        const bytes one{static_cast<std::uint8_t>(b)};
        EXPECT_EQ(run(one, 2), success(one, units({static_cast<std::uint16_t>(b)}), 2));
        all.push_back(static_cast<std::uint8_t>(b));
    }
    // All of them in one input: 0x00 is an ordinary character, the conversion goes on past it.
    const outcome o = run(all, 256);
    EXPECT_EQ(o.result, 0u);
    // 128 characters at two bytes each fill the room of 256 exactly.
    EXPECT_EQ(o.written.size(), 256u);
}

TEST_P(decoder, every_byte_pair_follows_the_structural_rule_and_the_pair_file) {
    std::size_t well_formed = 0, substituted = 0;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            const bytes pair{static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
            const std::optional<std::uint16_t> unit = decoded_unit(lead, trail);
            // Three results are possible: no unit for an ill-formed pair, which must stop with
            // nothing consumed; 0xFFFD for a well-formed pair without a character; and the mapped
            // unit for the rest.
            const outcome expected = unit ? success(pair, units({*unit}), 2) : stop(EILSEQ, 0, pair, {}, 2);
            ASSERT_EQ(run(pair, 2), expected) << "pair " << hex(pair);
            well_formed += unit.has_value();
            // An empty optional compares unequal to 0xFFFD, so refused pairs are not counted here.
            substituted += unit == 0xFFFD;
        }
    }
    // Less the 762 substituted pairs, 17234 pairs have a character of their own, the same number
    // as the two-byte codes counted in the encoder's sweep.
    EXPECT_EQ(well_formed, 17996u);
    EXPECT_EQ(substituted, 762u);
}

// The missing trail byte must be noticed before the output room is looked at, otherwise a room of
// 0 would give E2BIG instead of EINVAL.
TEST_P(decoder, a_lead_byte_at_the_end_is_incomplete_even_without_output_room) {
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        const bytes alone{static_cast<std::uint8_t>(lead)};
        ASSERT_EQ(run(alone, 2), stop(EINVAL, 0, alone, {}, 2));
        ASSERT_EQ(run(alone, 0), stop(EINVAL, 0, alone, {}, 0));
    }
}

// Written by hand from the published code chart, not derived from the pair file.
TEST_P(decoder, known_characters) {
    // Each user-defined row holds 94 codes, trails 0xA1 to 0xFE. Lead 0xC9 therefore covers U+F700
    // to U+F75D, and lead 0xFE carries on at U+F75E up to U+F7BB.
    const struct {
        bytes input;
        std::uint16_t unit;
    } cases[] = {
        {{0x41}, 0x0041},       {{0x00}, 0x0000},       {{0xB0, 0xA1}, 0xAC00}, {{0x81, 0x41}, 0xAC02},
        {{0xC6, 0x52}, 0xD7A3}, {{0xA1, 0xA1}, 0x3000}, {{0xA1, 0xA4}, 0x00B7}, {{0xFD, 0xFE}, 0x8A70},
        {{0xA4, 0xD4}, 0x3164}, {{0xCA, 0xA1}, 0x4F3D}, {{0xEC, 0xE9}, 0x4E00}, {{0xCB, 0xD0}, 0xF900},
        {{0xD1, 0xC2}, 0x8C48}, {{0xA3, 0xDC}, 0xFFE6}, {{0xC8, 0xFE}, 0xD79D}, {{0xA2, 0xE5}, 0x2121},
        // the user-defined rows
        {{0xC9, 0xA1}, 0xF700}, {{0xC9, 0xFE}, 0xF75D}, {{0xFE, 0xA1}, 0xF75E}, {{0xFE, 0xFE}, 0xF7BB},
        // well-formed but unmapped: the substitute
        {{0xA2, 0xE6}, 0xFFFD}, {{0xA2, 0xE7}, 0xFFFD}, {{0x80, 0x41}, 0xFFFD}, {{0xFF, 0xFE}, 0xFFFD},
        {{0xC6, 0x53}, 0xFFFD}, {{0xAD, 0xA1}, 0xFFFD},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.input, 2), success(c.input, units({c.unit}), 2)) << hex(c.input);
}

TEST_P(decoder, stops_report_the_error_and_keep_earlier_output) {
    const auto u = [this](std::initializer_list<std::uint16_t> v) { return units(v); };
    // Each expected stop gives the error, the count of bytes consumed, the input, the bytes
    // written and the room. With 41 42 and a room of 3, the first character takes two bytes and
    // the one left is too few for the second, so one input byte is consumed and one byte of room
    // stays unused.
    const struct {
        bytes input;
        std::size_t room;
        outcome expected;
    } cases[] = {
        // ill-formed pairs, even with no output room
        {{0xC7, 0x41}, 2, stop(EILSEQ, 0, {0xC7, 0x41}, {}, 2)},
        {{0x81, 0x20}, 0, stop(EILSEQ, 0, {0x81, 0x20}, {}, 0)},
        {{0x81, 0xFF}, 2, stop(EILSEQ, 0, {0x81, 0xFF}, {}, 2)},
        {{0x80, 0x40}, 2, stop(EILSEQ, 0, {0x80, 0x40}, {}, 2)},
        {{0xC9, 0xA0}, 2, stop(EILSEQ, 0, {0xC9, 0xA0}, {}, 2)},
        // an incomplete character after a complete one
        {{0x41, 0xB0}, 4, stop(EINVAL, 1, {0x41, 0xB0}, u({0x41}), 4)},
        // too little room, down to none
        {{0x41}, 1, stop(E2BIG, 0, {0x41}, {}, 1)},
        {{0xB0, 0xA1}, 1, stop(E2BIG, 0, {0xB0, 0xA1}, {}, 1)},
        {{0x41, 0x42}, 3, stop(E2BIG, 1, {0x41, 0x42}, u({0x41}), 3)},
        {{0x41, 0xB0, 0xA1}, 3, stop(E2BIG, 1, {0x41, 0xB0, 0xA1}, u({0x41}), 3)},
        // exact room is enough
        {{0xB0, 0xA1}, 2, success({0xB0, 0xA1}, u({0xAC00}), 2)},
        // the third character fails: the first two stay written and counted
        {{0x41, 0xB0, 0xA1, 0xC7, 0x41, 0x42}, 8, stop(EILSEQ, 3, {0x41, 0xB0, 0xA1, 0xC7, 0x41, 0x42}, u({0x41, 0xAC00}), 8)},
        // empty input, even with no room at all
        {{}, 0, success({}, {}, 0)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.input, c.room), c.expected) << hex(c.input);
        // The host library has to pass on the same error, counts and bytes as the direct call.
        EXPECT_EQ(convert_once(by_name.module_call(), c.input, c.room), c.expected) << hex(c.input) << " by name";
    }
}

TEST_P(decoder, a_bad_pair_is_reported_wherever_it_stands) {
    const bytes text{0x41, 0xB0, 0xA1, 0x20, 0xC9, 0xA1, 0x81, 0x41};  // "A", U+AC00, " ", UDC, U+AC02
    const bytes bad{0xC7, 0x41};
    // These offsets are the character boundaries of the text, with 8 being its end. An offset of 2
    // would part B0 from A1 and form the pair B0 C7, so the error would no longer fall at the
    // insertion point.
    for (std::size_t at : {0u, 1u, 3u, 4u, 6u, 8u}) {
        bytes input(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at));
        input.insert(input.end(), bad.begin(), bad.end());
        input.insert(input.end(), text.begin() + static_cast<std::ptrdiff_t>(at), text.end());
        const outcome o = run(input, 64);
        EXPECT_EQ(o.error, EILSEQ);
        EXPECT_EQ(o.consumed, at);
        // Everything before the bad pair was written: as many units as characters before it.
        const outcome before = run(bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at)), 64);
        EXPECT_EQ(hex(o.written), hex(before.written));
    }
}

TEST_P(decoder, resumes_after_every_split_and_every_short_output) {
    // Twelve characters in 20 bytes: one-byte and two-byte ones side by side, a zero byte, both
    // user-defined rows and an unmapped pair, so that a cut can fall between characters as well as
    // inside one.
    const bytes mixed{0x41, 0xB0, 0xA1, 0x00, 0x81, 0x41, 0xA1, 0xA4, 0xCA, 0xA1,
                      0xC9, 0xA1, 0xFE, 0xFE, 0xA2, 0xE6, 0x20, 0xC6, 0x52, 0x7A};
    const bytes expected = units({0x41, 0xAC00, 0x0000, 0xAC02, 0x00B7, 0x4F3D, 0xF700, 0xF7BB, 0xFFFD, 0x20, 0xD7A3, 0x7A});
    expect_replays(call(), mixed, expected);
    expect_replays(by_name.module_call(), mixed, expected);
}

TEST_P(decoder, flush_calls_touch_nothing) {
    EXPECT_EQ(mod.iconv(handle, nullptr, nullptr, nullptr, nullptr), 0u);
    const char *null_cursor = nullptr;
    std::size_t in_left = 7, out_left = 9;
    // The output cursor points at the storage of `out_left` itself, so a stray write through it
    // would show up in the check of that count.
    char *out = reinterpret_cast<char *>(&out_left);
    // A value set beforehand shows that a flush leaves errno alone rather than clearing it.
    errno = EDOM;
    EXPECT_EQ(mod.iconv(handle, &null_cursor, &in_left, &out, &out_left), 0u);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(in_left, 7u);
    EXPECT_EQ(out_left, 9u);
    EXPECT_EQ(out, reinterpret_cast<char *>(&out_left));
}

TEST_P(decoder, refuses_null_and_foreign_handles) {
    const char text[] = "A";
    const char *in = text;
    std::size_t in_left = 1, out_left = 2;
    char buffer[2];
    char *out = buffer;
    // The first word differs from STATE_MAGIC, which is what a real record starts with.
    std::uint32_t foreign[2] = {0x1234, 1};

    for (void *bad : {static_cast<void *>(nullptr), static_cast<void *>(foreign)}) {
        // errno is cleared before each call, since an EBADF left by the previous one would let the
        // next check pass by itself.
        errno = 0;
        EXPECT_EQ(mod.iconv(bad, &in, &in_left, &out, &out_left), ICV_FAILED_SIZE);
        EXPECT_EQ(errno, EBADF);
        EXPECT_EQ(in, text);  // nothing stored
        EXPECT_EQ(in_left, 1u);
        errno = 0;
        // The handle must be checked before the null input is taken as a flush, which would return
        // 0.
        EXPECT_EQ(mod.iconv(bad, nullptr, nullptr, nullptr, nullptr), ICV_FAILED_SIZE);  // flush too
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        mod.close(bad);  // a foreign record must not reach free()
        EXPECT_EQ(errno, EBADF);
    }
}

TEST_P(decoder, handle_records_its_byte_order) {
    const auto *record = static_cast<const std::uint32_t *>(handle);
    EXPECT_EQ(record[0], STATE_MAGIC);
    EXPECT_EQ(record[1], GetParam().little_endian ? 1u : 0u);
}

// The mapper returns the unit as a number, so the same values hold in both modules whatever their
// byte order. It does not replace the checks made by the entry point: 0x8120 gives the substitute
// here, while the bytes 81 20 are refused with EILSEQ there, and 0x0041 gives 0xFFFD although the
// byte 41 decodes to U+0041.
TEST_P(decoder, mapper_looks_only_at_the_low_two_bytes) {
    auto *mapper = mod.symbol<std::uint32_t(code_word)>("_unified_hangul_to_UCS2LE");
    EXPECT_EQ(mapper(0xC940), 0u);  // user-defined row, trail outside 0xA1..0xFE: no character
    EXPECT_EQ(mapper(0xFEFF), 0u);
    EXPECT_EQ(mapper(0xC9A1), 0xF700u);
    EXPECT_EQ(mapper(0xABCDC9A1), 0xF700u);
    EXPECT_EQ(mapper(0x0041), 0xFFFDu);  // not applying the structural rule: simply looked up
    EXPECT_EQ(mapper(0x8120), 0xFFFDu);
    EXPECT_EQ(mapper(0xFFFFB0A1), 0xAC00u);
}

TEST_P(decoder, exported_table_is_the_pair_file_less_two_pairs_by_code) {
    const auto *table = mod.symbol<const map_entry>("uhang_uni_tbl");
    std::size_t i = 0;
    // The table index moves on only for pairs that were kept, so the records must stand in the
    // same order as the pair file. The bound is checked before each read, and the final count
    // catches a table with records left over.
    for (const auto &[code, unicode] : published_pairs()) {
        if (is_dropped_code(code)) continue;
        ASSERT_LT(i, std::size_t{MAP_ENTRY_COUNT});
        ASSERT_EQ(table[i].code, code) << "record " << i;
        ASSERT_EQ(table[i].unicode, unicode) << "record " << i;
        ++i;
    }
    EXPECT_EQ(i, std::size_t{MAP_ENTRY_COUNT});
}

INSTANTIATE_TEST_SUITE_P(, decoder, testing::ValuesIn(decoders),
                         [](const auto &instance) { return std::string(instance.param.name); });

}  // namespace
