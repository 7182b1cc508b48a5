// The bridge through the C library's iconv(3), as any program uses it: both directions, chained
// with the framework's own steps, the three policies, where errors stop, and every way of
// feeding a text in pieces and of giving the output room.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gconv_support.hpp"
#include "support/conversion.hpp"
#include "support/model.hpp"
#include "support/utf8.hpp"

namespace {

using hangul_gconv_test::alias;
using hangul_gconv_test::convert;
using hangul_gconv_test::descriptor;
using hangul_gconv_test::name;
using hangul_gconv_test::to_bytes;
using hangul_test::bytes;
using hangul_test::outcome;

constexpr std::size_t failed = static_cast<std::size_t>(-1);

// A Unicode form the tests write by hand: each code point's bytes.
using unicode_form = std::function<void(bytes &, std::uint32_t)>;

const auto utf8 = hangul_test::append_utf8;

void utf16le(bytes &b, std::uint32_t c) {
    auto unit = [&](std::uint32_t u) { b.insert(b.end(), {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)}); };
    if (c < 0x10000) {
        unit(c);
    } else {
        unit(0xD800 + ((c - 0x10000) >> 10));
        unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

void ucs4le(bytes &b, std::uint32_t c) {
    for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<std::uint8_t>(c >> shift));
}

// The framework's internal form, UCS-4 in the host's byte order (WCHAR_T).
void internal(bytes &b, std::uint32_t c) {
    const auto *p = reinterpret_cast<const std::uint8_t *>(&c);
    b.insert(b.end(), p, p + sizeof c);
}

struct unicode_route {
    const char *name;
    unicode_form form;
};
const unicode_route unicode_routes[] = {{"UTF-8", utf8}, {"UTF-16LE", utf16le}, {"UCS-4LE", ucs4le}};

bytes encoded(const unicode_form &form, const std::vector<std::uint32_t> &text) {
    bytes b;
    for (std::uint32_t c : text) form(b, c);
    return b;
}

// Code page 949 characters and what they are: ASCII, a KS X 1001 syllable, a syllable of the
// extension, a hanja, a symbol, both ends of the user-defined rows.
struct character {
    bytes code;
    std::uint32_t unicode;
};
const std::vector<character> mixed = {
    {{0x41}, 0x41},       {{0xB0, 0xA1}, 0xAC00}, {{0x8C, 0x63}, 0xB620}, {{0xF9, 0xDB}, 0x97D3},
    {{0xA1, 0xDA}, 0x2605}, {{0xC9, 0xA1}, 0xF700}, {{0xFE, 0xFE}, 0xF7BB}, {{0x7A}, 0x7A},
};

bytes mixed_code() {
    bytes b;
    for (const character &c : mixed) b.insert(b.end(), c.code.begin(), c.code.end());
    return b;
}

std::vector<std::uint32_t> mixed_unicode() {
    std::vector<std::uint32_t> u;
    for (const character &c : mixed) u.push_back(c.unicode);
    return u;
}

TEST(gconv_names, both_names_open_both_ways_and_the_libraries_own_cp949_stays_as_it_is) {
    for (const std::string &n : {name, alias}) {
        EXPECT_TRUE(descriptor("UTF-8", n).is_open()) << n;
        EXPECT_TRUE(descriptor(n, "UTF-8").is_open()) << n;
    }
    const bytes user_defined = {0xC9, 0xA1};
    EXPECT_EQ(hangul_test::hex(convert("UTF-8", name, user_defined).written), "EF 9C 80");
    const outcome own = convert("UTF-8", "CP949", user_defined);
    EXPECT_EQ(own.result, failed);
    EXPECT_EQ(own.error, EILSEQ);
}

TEST(gconv_conversion, a_mixed_text_in_every_split_and_every_room_both_ways) {
    const bytes code = mixed_code();
    for (const unicode_route &r : unicode_routes) {
        SCOPED_TRACE(r.name);
        const bytes unicode = encoded(r.form, mixed_unicode());
        const descriptor decoding(r.name, name), encoding(name, r.name);
        ASSERT_TRUE(decoding.is_open() && encoding.is_open());
        hangul_test::expect_replays(decoding.call(), code, unicode);
        hangul_test::expect_replays(encoding.call(), unicode, code);
    }
}

TEST(gconv_conversion, chains_with_a_loaded_plug_in_of_the_library) {
    // EUC-KR is a plug-in of the C library: the bridge's decoding step calls it itself.
    const bytes text = {0x41, 0xB0, 0xA1, 0xC7, 0xD1, 0xA1, 0xDA, 0x7A};
    EXPECT_EQ(hangul_test::hex(convert("EUC-KR", name, text).written), hangul_test::hex(text));
    EXPECT_EQ(hangul_test::hex(convert(name, "EUC-KR", text).written), hangul_test::hex(text));
    const outcome refused = convert("EUC-KR", name, {0x41, 0x8C, 0x63});  // not in KS X 1001
    EXPECT_EQ(refused, hangul_test::stop(EILSEQ, 1, {0x41, 0x8C, 0x63}, {0x41}, refused.written.size() + refused.out_left));
}

// Every byte pair with a lead byte, and every UCS-2 unit, against the model of the modules.
TEST(gconv_conversion, every_byte_pair_and_every_ucs2_unit_strict_and_transliterated) {
    for (const char *suffix : {"", "//TRANSLIT"}) {
        const bool translit = *suffix != '\0';
        SCOPED_TRACE(std::string("suffix ") + suffix);
        const descriptor decoding(std::string("UTF-16LE") + suffix, name);
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
            for (unsigned trail = 0; trail <= 0xFF; ++trail) {
                const bytes pair = {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
                const auto unit = hangul_test::decoded_unit(lead, trail);
                const outcome o = hangul_test::call_on_heap_copies(decoding.call(), pair, 8);
                if (!unit || (*unit == 0xFFFD && !translit)) {
                    ASSERT_EQ(o, hangul_test::stop(EILSEQ, 0, pair, {}, 8)) << hangul_test::hex(pair);
                } else {
                    ASSERT_EQ(o.written, encoded(utf16le, {*unit})) << hangul_test::hex(pair);
                    ASSERT_EQ(o.consumed, 2u);
                    ASSERT_EQ(o.result, *unit == 0xFFFD ? 1u : 0u) << hangul_test::hex(pair);
                }
            }
        }
        const descriptor encoding(name + suffix, "UCS-4LE");
        for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF) continue;  // not characters: the framework's own step refuses them
            const bytes unit = encoded(ucs4le, {u});
            auto code = hangul_test::encoded_unit(u);
            if (!code) code = bytes{'?'};  // U+FFFE, U+FFFF: no counterpart
            const bool substituted = *code == bytes{'?'} && u != '?';
            const outcome o = hangul_test::call_on_heap_copies(encoding.call(), unit, 4);
            if (substituted && !translit) {
                ASSERT_EQ(o, hangul_test::stop(EILSEQ, 0, unit, {}, 4)) << std::hex << u;
            } else {
                ASSERT_EQ(o.written, *code) << std::hex << u;
                ASSERT_EQ(o.consumed, 4u);
                ASSERT_EQ(o.result, substituted ? 1u : 0u) << std::hex << u;
            }
        }
    }
}

// The encoding step narrows the internal form to UCS-2 eight characters at a time: a character
// that UCS-2 lacks, at every place of three such blocks, among characters on either side of the
// surrogates, is refused, substituted or left out where it stands.
TEST(gconv_conversion, a_character_beyond_ucs2_anywhere_in_a_block_is_caught) {
    std::vector<character> text;
    for (int i = 0; i < 3; ++i) text.insert(text.end(), mixed.begin(), mixed.end());
    const auto code_of = [&](std::size_t from, std::size_t to) {
        bytes b;
        for (std::size_t i = from; i < to; ++i) b.insert(b.end(), text[i].code.begin(), text[i].code.end());
        return b;
    };
    for (const std::uint32_t lacking : {0xFFFEu, 0xFFFFu, 0x10000u, 0x10FFFFu, 0x7FFFFFFFu}) {
        for (std::size_t at = 0; at <= text.size(); ++at) {
            SCOPED_TRACE(hangul_test::hex(encoded(ucs4le, {lacking})) + " at " + std::to_string(at));
            std::vector<std::uint32_t> unicode;
            for (const character &c : text) unicode.push_back(c.unicode);
            unicode.insert(unicode.begin() + static_cast<std::ptrdiff_t>(at), lacking);
            const bytes input = encoded(ucs4le, unicode), before = code_of(0, at), after = code_of(at, text.size());
            const outcome refused = convert(name, "UCS-4LE", input);
            EXPECT_EQ(refused, hangul_test::stop(EILSEQ, 4 * at, input, before, refused.written.size() + refused.out_left));
            bytes substituted = before;
            substituted.push_back('?');
            substituted.insert(substituted.end(), after.begin(), after.end());
            const outcome kept = convert(name + "//TRANSLIT", "UCS-4LE", input);
            EXPECT_EQ(hangul_test::hex(kept.written), hangul_test::hex(substituted));
            EXPECT_EQ(kept.result, 1u);
            bytes left_out = before;
            left_out.insert(left_out.end(), after.begin(), after.end());
            const outcome dropped = convert(name + "//IGNORE", "UCS-4LE", input);
            EXPECT_EQ(hangul_test::hex(dropped.written), hangul_test::hex(left_out));
            EXPECT_EQ(dropped.consumed, input.size());
        }
    }
}

// The policies on each route: a text with what the other side lacks and with invalid input.
struct policy_case {
    const char *label;
    std::string to, from;
    bytes input;
    bytes output;
    std::size_t result;
    int error;
    std::size_t consumed;
};

std::vector<policy_case> policy_cases() {
    // a, A2E6 (no table entry), b, C9A1 (U+F700), c, C7 41 (invalid: C7 takes A1..FE), d
    const bytes code = {0x61, 0xA2, 0xE6, 0x62, 0xC9, 0xA1, 0x63, 0xC7, 0x41, 0x64};
    // the same without the invalid pair
    const bytes code_valid = {0x61, 0xA2, 0xE6, 0x62, 0xC9, 0xA1, 0x63};
    // a, euro sign, b, grinning face (beyond U+FFFF), c, U+F700, ?
    const std::vector<std::uint32_t> text = {0x61, 0x20AC, 0x62, 0x1F600, 0x63, 0xF700, 0x3F};
    const bytes utf8_text = encoded(utf8, text), utf16_text = encoded(utf16le, text);
    const std::size_t all = code.size();
    return {
        {"decode, strict", "UTF-8", name, code, {0x61}, failed, EILSEQ, 1},
        {"decode, translit: U+FFFD, then the invalid pair", "UTF-8//TRANSLIT", name, code,
         encoded(utf8, {0x61, 0xFFFD, 0x62, 0xF700, 0x63}), failed, EILSEQ, 7},
        {"decode, translit", "UTF-16LE//TRANSLIT", name, code_valid, encoded(utf16le, {0x61, 0xFFFD, 0x62, 0xF700, 0x63}),
         1, 0, code_valid.size()},
        {"decode, ignore: the lead byte alone is skipped", "UTF-8//IGNORE", name, code,
         encoded(utf8, {0x61, 0x62, 0xF700, 0x63, 0x41, 0x64}), failed, EILSEQ, all},
        {"decode, ignore, to UTF-16", "UTF-16LE//IGNORE", name, code_valid, encoded(utf16le, {0x61, 0x62, 0xF700, 0x63}),
         failed, EILSEQ, code_valid.size()},
        {"decode, both", "UTF-8//TRANSLIT//IGNORE", name, code, encoded(utf8, {0x61, 0xFFFD, 0x62, 0xF700, 0x63, 0x41, 0x64}),
         failed, EILSEQ, all},
        {"decode, translit to UCS-4LE", "UCS-4LE//TRANSLIT", name, code_valid,
         encoded(ucs4le, {0x61, 0xFFFD, 0x62, 0xF700, 0x63}), 1, 0, code_valid.size()},
        {"decode, translit to the internal form itself: one step, which the framework does not tell",
         "WCHAR_T//TRANSLIT", name, code_valid, encoded(internal, {0x61}), failed, EILSEQ, 1},
        {"decode, lower-case suffix", "utf-8//translit", name, code_valid, encoded(utf8, {0x61, 0xFFFD, 0x62, 0xF700, 0x63}),
         1, 0, code_valid.size()},
        {"encode, strict", name, "UTF-8", utf8_text, {0x61}, failed, EILSEQ, 1},
        {"encode, strict, beyond U+FFFF", name, "UTF-16LE", encoded(utf16le, {0x62, 0x1F600}), {0x62}, failed, EILSEQ, 2},
        {"encode, translit", name + "//TRANSLIT", "UTF-8", utf8_text, {0x61, 0x3F, 0x62, 0x3F, 0x63, 0xC9, 0xA1, 0x3F}, 2, 0,
         utf8_text.size()},
        {"encode, translit, from UTF-16", name + "//TRANSLIT", "UTF-16LE", utf16_text,
         {0x61, 0x3F, 0x62, 0x3F, 0x63, 0xC9, 0xA1, 0x3F}, 2, 0, utf16_text.size()},
        {"encode, ignore", name + "//IGNORE", "UTF-8", utf8_text, {0x61, 0x62, 0x63, 0xC9, 0xA1, 0x3F}, failed, EILSEQ,
         utf8_text.size()},
        {"encode, both", name + "//TRANSLIT//IGNORE", "UTF-8", utf8_text, {0x61, 0x3F, 0x62, 0x3F, 0x63, 0xC9, 0xA1, 0x3F}, 2,
         0, utf8_text.size()},
        {"encode, ignore also skips invalid UTF-8", name + "//IGNORE", "UTF-8", {0x61, 0xFF, 0x62}, {0x61, 0x62}, failed,
         EILSEQ, 3},
        {"encode, a suffix on the source is ignored", name, "UTF-8//IGNORE", {0x61, 0x62}, {0x61, 0x62}, 0, 0, 2},
    };
}

TEST(gconv_policies, strict_translit_and_ignore_on_each_route) {
    for (const policy_case &c : policy_cases()) {
        SCOPED_TRACE(std::string(c.label) + ": " + c.from + " to " + c.to);
        const outcome o = convert(c.to, c.from, c.input);
        EXPECT_EQ(hangul_test::hex(o.written), hangul_test::hex(c.output));
        EXPECT_EQ(o.result, c.result) << o;
        if (c.result == failed) {
            EXPECT_EQ(o.error, c.error) << o;
        }
        EXPECT_EQ(o.consumed, c.consumed) << o;
        EXPECT_EQ(o.stray_writes, 0u) << "bytes written past the output cursor";
    }
}

TEST(gconv_policies, a_step_after_the_bridge_refuses_skips_or_transliterates_on_its_own) {
    const bytes text = {0x61, 0xB0, 0xA1, 0x62};  // a, U+AC00, b: Latin-1 lacks the syllable
    const outcome refused = convert("ISO-8859-1", name, text);
    EXPECT_EQ(refused, hangul_test::stop(EILSEQ, 1, text, {0x61}, refused.written.size() + refused.out_left));
    const outcome ignored = convert("ISO-8859-1//IGNORE", name, text);
    EXPECT_EQ(hangul_test::hex(ignored.written), "61 62");
    EXPECT_EQ(ignored.error, EILSEQ);
    EXPECT_EQ(ignored.consumed, text.size());
    const outcome transliterated = convert("ISO-8859-1//TRANSLIT", name, text);
    EXPECT_EQ(hangul_test::hex(transliterated.written), "61 3F 62");
    EXPECT_EQ(transliterated.result, 1u);
}

// A bad character moved through a long text: the cursor stops on its first byte wherever it
// lies, at the edges of the bridge's rounds too (decoding fills the framework's buffer of 8,160
// characters, encoding goes 2,048 at a time), with everything before it written.
TEST(gconv_policies, the_stop_falls_on_the_first_byte_of_the_character_at_any_position) {
    constexpr std::size_t length = 16400;
    const character filler[] = {{{0xB0, 0xA1}, 0xAC00}, {{0x61}, 0x61}};
    std::vector<std::size_t> positions;
    for (std::size_t p = 0; p < 12; ++p) positions.push_back(p);
    for (std::size_t p : {2047u, 2048u, 2049u, 4095u, 4096u, 8159u, 8160u, 8161u, 16319u, 16320u, 16321u, 16399u})
        positions.push_back(p);

    for (const unicode_route &r : unicode_routes) {
        for (std::size_t at : positions) {
            SCOPED_TRACE(std::string(r.name) + ", bad character at " + std::to_string(at));
            bytes code, unicode_before, unicode_text;
            std::size_t code_offset = 0, unicode_offset = 0;
            for (std::size_t i = 0; i < length; ++i) {
                const character &c = filler[i % 3 == 0];
                if (i == at) {
                    code_offset = code.size();
                    unicode_offset = unicode_text.size();
                    unicode_before = unicode_text;
                }
                code.insert(code.end(), c.code.begin(), c.code.end());
                r.form(unicode_text, c.unicode);
            }
            bytes invalid = code, unmapped = code, unmappable = unicode_text;
            invalid.insert(invalid.begin() + static_cast<std::ptrdiff_t>(code_offset), {0xC7, 0x41});
            unmapped.insert(unmapped.begin() + static_cast<std::ptrdiff_t>(code_offset), {0xA2, 0xE6});
            bytes euro;
            r.form(euro, 0x20AC);
            unmappable.insert(unmappable.begin() + static_cast<std::ptrdiff_t>(unicode_offset), euro.begin(), euro.end());
            bytes code_before(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(code_offset));

            for (const bytes *input : {&invalid, &unmapped}) {
                const outcome o = convert(r.name, name, *input);
                ASSERT_EQ(o.error, EILSEQ) << o.consumed;
                ASSERT_EQ(o.consumed, code_offset);
                ASSERT_EQ(o.written, unicode_before);
            }
            const outcome o = convert(name, r.name, unmappable);
            ASSERT_EQ(o.error, EILSEQ) << o.consumed;
            ASSERT_EQ(o.consumed, unicode_offset);
            ASSERT_EQ(o.written, code_before);
        }
    }
}

// A long text through rooms around the sizes of the bridge's rounds and of the framework's
// buffers, resumed after each E2BIG, under each policy, gives what one call gives: with
// characters that the policy settles, and without, over several of the bridge's rounds, where
// the next step's share of a round tells where its input ends.
TEST(gconv_conversion, a_long_text_through_small_and_odd_rooms_gives_what_one_call_gives) {
    bytes code, unicode, clean_code;
    const std::vector<character> with_gaps = {{{0xB0, 0xA1}, 0xAC00}, {{0x61}, 0x61}, {{0xA2, 0xE6}, 0xFFFD},
                                              {{0xC9, 0xA1}, 0xF700}, {{0x8C, 0x63}, 0xB620}};
    for (std::size_t i = 0; i < 20000; ++i) {
        const character &c = with_gaps[(i * 7 + i / 5) % with_gaps.size()];
        // Under //IGNORE one call ends at the first round of the framework's step that skipped
        // something: that text stays within one.
        if (i < 3000) {
            code.insert(code.end(), c.code.begin(), c.code.end());
            utf8(unicode, c.unicode);
        }
        if (c.unicode != 0xFFFD) clean_code.insert(clean_code.end(), c.code.begin(), c.code.end());
    }
    struct route {
        std::string to, from;
        const bytes *input;
    };
    const route routes[] = {{"UTF-8//TRANSLIT", name, &code},   {"UTF-8//IGNORE", name, &code},
                            {"UCS-4LE//IGNORE", name, &code},   {"UTF-8", name, &clean_code},
                            {"UTF-16LE", name, &clean_code},    {name + "//TRANSLIT", "UTF-8", &unicode},
                            {name + "//IGNORE", "UTF-8", &unicode}};
    for (const route &r : routes) {
        const outcome whole = convert(r.to, r.from, *r.input);
        ASSERT_EQ(whole.consumed, r.input->size()) << r.to;
        for (std::size_t room : {4u, 5u, 7u, 4095u, 4096u, 4097u, 8191u, 16385u}) {  // 4: any character fits
            SCOPED_TRACE(r.from + " to " + r.to + ", room " + std::to_string(room));
            const descriptor cd(r.to, r.from);
            bytes output;
            std::size_t at = 0;
            int last_error = 0;
            for (std::size_t calls = 0; at < r.input->size(); ++calls) {
                ASSERT_LT(calls, r.input->size()) << "no progress";
                const bytes rest(r.input->begin() + static_cast<std::ptrdiff_t>(at), r.input->end());
                const outcome o = hangul_test::call_on_heap_copies(cd.call(), rest, room);
                output.insert(output.end(), o.written.begin(), o.written.end());
                at += o.consumed;
                last_error = o.result == failed ? o.error : 0;
                ASSERT_TRUE(last_error == 0 || last_error == E2BIG || (last_error == EILSEQ && o.consumed == rest.size())) << o;
            }
            EXPECT_EQ(output, whole.written);
            EXPECT_EQ(last_error, whole.result == failed ? whole.error : 0);
        }
    }
}

// The framework unloads a plug-in some time after its last descriptor closed (opening other
// plug-ins makes it do so) and loads it again for the next open.
TEST(gconv_conversion, converts_after_the_framework_has_unloaded_and_reloaded_the_bridge) {
    const bytes code = mixed_code(), unicode = encoded(utf8, mixed_unicode());
    for (int round = 0; round < 4; ++round) {
        EXPECT_EQ(convert("UTF-8", name, code).written, unicode) << round;
        EXPECT_EQ(convert(name, "UTF-8", unicode).written, code) << round;
        for (int other = 0; other < 4; ++other)
            for (const char *plug_in : {"EUC-KR", "ISO-8859-2", "KOI8-R"}) EXPECT_TRUE(descriptor("UTF-8", plug_in).is_open());
    }
}

TEST(gconv_conversion, flush_and_reset_calls_succeed_and_the_descriptor_goes_on) {
    for (const auto &[to, from] : {std::pair{std::string("UTF-16"), name}, std::pair{name, std::string("UTF-8")},
                                   std::pair{std::string("UCS-4LE"), name}}) {
        SCOPED_TRACE(from + " to " + to);
        const descriptor cd(to, from);
        char buffer[16], *out = buffer;
        std::size_t room = sizeof buffer;
        EXPECT_EQ(iconv(cd.get(), nullptr, nullptr, &out, &room), 0u);
        EXPECT_EQ(iconv(cd.get(), nullptr, nullptr, nullptr, nullptr), 0u);
        char text[] = "ok";
        char *in = text;
        std::size_t left = 2;
        EXPECT_EQ(iconv(cd.get(), &in, &left, &out, &room), 0u);
        EXPECT_EQ(left, 0u);
    }
}

}  // namespace
