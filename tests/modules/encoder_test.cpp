// The encoder, UCS-2BE to code page 949, through its real entry points.

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "hangul_core.h"
#include "support/conversion.hpp"
#include "support/host.hpp"
#include "support/model.hpp"
#include "support/module.hpp"
#include "support/pair_data.hpp"

namespace {

using namespace hangul_test;

// Feeds big-endian UCS-2 units to the encoder and compares each whole outcome, including the
// error, the bytes consumed and the bytes written. The fixture loads the module, opens a handle on
// it and opens the same conversion by name through the host library, so that many cases can run
// both ways. One sweep takes every unit against the reference model, and tables written by hand
// cover known characters, stops and short output. Other tests read the handle record, call the
// exported mapper and compare the exported table with the pair file.
class encoder : public testing::Test {
  protected:
    iconv_call call() const { return open.call(); }
    outcome run(const bytes &input, std::size_t room) const { return open.run(input, room); }

    // The handle is opened on the module, so the module must be declared first to be built first
    // and destroyed last.
    module mod{HANGUL_ENCODER};
    open_handle open{mod};
    void *handle = open.get();
    // The same module as a user reaches it: loaded by the host library, by name.
    host_conversion by_name{"CP949//TRANSLIT", "UCS-2BE"};
};

// Puts the high byte first, as the encoder reads its input: 0xAC00 becomes AC 00.
bytes unit(std::uint32_t u) { return {static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)}; }

TEST_F(encoder, every_ucs2_unit) {
    std::size_t one_byte = 0, two_bytes = 0, substituted = 0, refused = 0;
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
        const bytes input = unit(u);
        const std::optional<bytes> code = encoded_unit(u);
        const outcome expected = code ? success(input, *code, 2) : stop(EILSEQ, 0, input, {}, 2);
        ASSERT_EQ(run(input, 2), expected) << "U+" << hex(input);
        if (!code) ++refused;
        else if (*code == bytes{0x3F} && u != 0x3F) ++substituted;
        else if (code->size() == 1) ++one_byte;
        else ++two_bytes;
    }
    // The four counts add up to 65536, so each unit falls into exactly one group: 128 + 17234 +
    // 46124 + 2050.
    EXPECT_EQ(one_byte, 128u);
    EXPECT_EQ(two_bytes, 17234u);
    EXPECT_EQ(substituted, 46124u);
    // The 2048 surrogates U+D800 to U+DFFF, and the two units U+FFFE and U+FFFF.
    EXPECT_EQ(refused, 2048u + 2u);
}

// Written by hand from the published code chart, not derived from the pair file.
TEST_F(encoder, known_characters) {
    // The substitutes of the two directions do not undo each other: an unmapped pair decodes to
    // U+FFFD, but U+FFFD encodes to 3F and not back to a pair.
    const struct {
        std::uint16_t unit;
        bytes code;
    } cases[] = {
        {0x0041, {0x41}},       {0x0000, {0x00}},       {0x00B7, {0xA1, 0xA4}}, {0xAC00, {0xB0, 0xA1}},
        {0xAC02, {0x81, 0x41}}, {0xD7A3, {0xC6, 0x52}}, {0x3000, {0xA1, 0xA1}}, {0x00A1, {0xA2, 0xAE}},
        {0xFFE6, {0xA3, 0xDC}}, {0x4E00, {0xEC, 0xE9}}, {0xF900, {0xCB, 0xD0}}, {0x8C48, {0xD1, 0xC2}},
        {0xF700, {0xC9, 0xA1}}, {0xF75D, {0xC9, 0xFE}}, {0xF75E, {0xFE, 0xA1}}, {0xF7BB, {0xFE, 0xFE}},
        // without a code: the substitute, never a refusal (a byte-order mark is an ordinary unit)
        {0xF7BC, {0x3F}}, {0xF8FF, {0x3F}}, {0xF6FF, {0x3F}}, {0xE000, {0x3F}}, {0x20AC, {0x3F}},
        {0x00AE, {0x3F}}, {0x0080, {0x3F}}, {0x00A0, {0x3F}}, {0xFFFD, {0x3F}}, {0xFEFF, {0x3F}},
    };
    for (const auto &c : cases) EXPECT_EQ(run(unit(c.unit), 2), success(unit(c.unit), c.code, 2)) << std::hex << c.unit;
}

TEST_F(encoder, stops_report_the_error_and_keep_earlier_output) {
    // The room needed depends on the unit. With 00 41 AC 00 and a room of 2, the first unit writes
    // one byte and the second needs two where one is left, so the call stops with two input bytes
    // consumed and one byte written.
    const struct {
        bytes input;
        std::size_t room;
        outcome expected;
    } cases[] = {
        // refused units, even with a matching surrogate after them or no output room
        {{0xD8, 0x00, 0xDC, 0x00}, 4, stop(EILSEQ, 0, {0xD8, 0x00, 0xDC, 0x00}, {}, 4)},
        {{0xFF, 0xFE}, 2, stop(EILSEQ, 0, {0xFF, 0xFE}, {}, 2)},
        {{0xFF, 0xFF}, 2, stop(EILSEQ, 0, {0xFF, 0xFF}, {}, 2)},
        {{0xD8, 0x00}, 0, stop(EILSEQ, 0, {0xD8, 0x00}, {}, 0)},
        {{0x00, 0x41, 0xD8, 0x00}, 4, stop(EILSEQ, 2, {0x00, 0x41, 0xD8, 0x00}, {0x41}, 4)},
        // an odd byte at the end, even with no output room
        {{0xAC, 0x00, 0x00}, 4, stop(EINVAL, 2, {0xAC, 0x00, 0x00}, {0xB0, 0xA1}, 4)},
        {{0xAC}, 4, stop(EINVAL, 0, {0xAC}, {}, 4)},
        {{0xAC}, 0, stop(EINVAL, 0, {0xAC}, {}, 0)},
        // output room 0, 1 and 2 for one- and two-byte codes
        {{0xAC, 0x00}, 2, success({0xAC, 0x00}, {0xB0, 0xA1}, 2)},
        {{0xAC, 0x00}, 1, stop(E2BIG, 0, {0xAC, 0x00}, {}, 1)},
        {{0xAC, 0x00}, 0, stop(E2BIG, 0, {0xAC, 0x00}, {}, 0)},
        {{0x00, 0x41}, 1, success({0x00, 0x41}, {0x41}, 1)},
        {{0x00, 0x41}, 0, stop(E2BIG, 0, {0x00, 0x41}, {}, 0)},
        {{0xAC, 0x00, 0x00, 0x41}, 2, stop(E2BIG, 2, {0xAC, 0x00, 0x00, 0x41}, {0xB0, 0xA1}, 2)},
        {{0x00, 0x41, 0xAC, 0x00}, 2, stop(E2BIG, 2, {0x00, 0x41, 0xAC, 0x00}, {0x41}, 2)},
        // several units in one call; each unit's output depends on that unit alone
        {{0xAC, 0x00, 0x00, 0x41, 0x00, 0xB7}, 5, success({0xAC, 0x00, 0x00, 0x41, 0x00, 0xB7}, {0xB0, 0xA1, 0x41, 0xA1, 0xA4}, 5)},
        {{0x30, 0x00, 0x00, 0xB7}, 4, success({0x30, 0x00, 0x00, 0xB7}, {0xA1, 0xA1, 0xA1, 0xA4}, 4)},
        {{0x00, 0x00, 0x00, 0x41}, 2, success({0x00, 0x00, 0x00, 0x41}, {0x00, 0x41}, 2)},
        {{}, 0, success({}, {}, 0)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run(c.input, c.room), c.expected) << hex(c.input);
        // The host writes the substitute itself for the two units that the module refuses as
        // characters without a counterpart.
        const bool noncharacter = c.input.size() >= 2 && c.input[0] == 0xFF && c.input[1] >= 0xFE;
        if (!noncharacter) {
            EXPECT_EQ(convert_once(by_name.module_call(), c.input, c.room), c.expected) << hex(c.input) << " by name";
        }
    }
}

TEST_F(encoder, a_refused_unit_is_reported_wherever_it_stands) {
    const bytes text{0x00, 0x41, 0xAC, 0x00, 0xF7, 0x00, 0x20, 0xAC, 0x4E, 0x00};
    // Steps of two keep the inserted unit on a unit boundary, and the last step puts it at the
    // very end.
    for (std::size_t at = 0; at <= text.size(); at += 2) {
        bytes input(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at));
        input.insert(input.end(), {0xDC, 0x00});
        input.insert(input.end(), text.begin() + static_cast<std::ptrdiff_t>(at), text.end());
        // The expected output comes from encoding the prefix alone, because its length does not
        // follow from the input length: U+20AC turns into the single byte 3F, while U+AC00 takes
        // two bytes.
        const outcome before = run(bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at)), 64);
        EXPECT_EQ(run(input, 64), stop(EILSEQ, at, input, before.written, 64));
    }
}

TEST_F(encoder, resumes_after_every_split_and_every_short_output) {
    // Twelve units that give 19 bytes: five one-byte results, the substitute for U+20AC among
    // them, and seven two-byte codes. Output room can therefore run out before a code or halfway
    // through one.
    const bytes mixed{0x00, 0x41, 0xAC, 0x00, 0x00, 0x00, 0xAC, 0x02, 0x00, 0xB7, 0x4F, 0x3D,
                      0xF7, 0x00, 0xF7, 0xBB, 0x20, 0xAC, 0x00, 0x20, 0xD7, 0xA3, 0x00, 0x7A};
    const bytes expected{0x41, 0xB0, 0xA1, 0x00, 0x81, 0x41, 0xA1, 0xA4, 0xCA, 0xA1,
                         0xC9, 0xA1, 0xFE, 0xFE, 0x3F, 0x20, 0xC6, 0x52, 0x7A};
    expect_replays(call(), mixed, expected);
    expect_replays(by_name.module_call(), mixed, expected);
}

TEST_F(encoder, flush_and_bad_handles) {
    EXPECT_EQ(mod.iconv(handle, nullptr, nullptr, nullptr, nullptr), 0u);
    std::uint32_t foreign[3] = {0x1234, 0, 0};
    for (void *bad : {static_cast<void *>(nullptr), static_cast<void *>(foreign)}) {
        // Cleared before each call so that an EBADF from the call before cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(mod.iconv(bad, nullptr, nullptr, nullptr, nullptr), ICV_FAILED_SIZE);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        mod.close(bad);
        EXPECT_EQ(errno, EBADF);
    }
}

TEST_F(encoder, handle_is_zero_filled_with_big_endian_input_and_lead_byte_first) {
    // The record is read as raw 32-bit words, so this test depends on the order of its fields. The
    // encoder has a flag for each side, where the decoder test reads just one.
    const auto *record = static_cast<const std::uint32_t *>(handle);
    EXPECT_EQ(record[0], STATE_MAGIC);
    EXPECT_EQ(record[1], 0u);  // out_little_endian
    EXPECT_EQ(record[2], 0u);  // in_little_endian
}

// The argument is packed UTF-8 and not a code point: U+00B7 has to be passed as 0xC2B7 to give
// 0xA1A4. A value that fits in one byte comes back as it is, even 0xA4, which is not a complete
// UTF-8 character.
TEST_F(encoder, mapper_takes_packed_utf8) {
    auto *mapper = mod.symbol<code_word(code_word)>("_utf8_to_unified_hangul");
    const struct {
        code_word utf8, code;
    } cases[] = {
        {0x00000041, 0x41},   {0x00000000, 0x00},   {0x000000A4, 0xA4},   {0x0000C2B7, 0xA1A4},
        {0x00EAB080, 0xB0A1}, {0x00EAB082, 0x8141}, {0x00ED9EA3, 0xC652}, {0x00EF9C80, 0xC9A1},
        {0x00EF9D9D, 0xC9FE}, {0x00EF9D9E, 0xFEA1}, {0x00EF9EBB, 0xFEFE}, {0x00EF9EBC, 0x3F},
        {0x00E282AC, 0x3F},   {0x0000C280, 0x3F},
    };
    for (const auto &c : cases) EXPECT_EQ(mapper(c.utf8), c.code) << std::hex << c.utf8;
}

}  // namespace

namespace {

TEST(encoder_table, is_the_pair_file_less_two_pairs_by_code_point) {
    hangul_test::module mod(HANGUL_ENCODER);
    const auto *table = mod.symbol<const map_entry>("uni_uhang_tbl");
    // The pair file is walked by code but this table is ordered by code point, so the map does the
    // sorting.
    std::map<std::uint32_t, std::uint16_t> by_code_point;
    for (const auto &[code, unicode] : hangul_test::published_pairs())
        if (!hangul_test::is_dropped_code(code)) by_code_point[unicode] = code;
    // If two kept codes shared a code point, the later would overwrite the earlier and the map
    // would come out short. The equal size also keeps the index below within the table.
    ASSERT_EQ(by_code_point.size(), std::size_t{MAP_ENTRY_COUNT});
    std::size_t i = 0;
    for (const auto &[unicode, code] : by_code_point) {
        ASSERT_EQ(table[i].unicode, unicode) << "record " << i;
        ASSERT_EQ(table[i].code, code) << "record " << i;
        ++i;
    }
}

}  // namespace
