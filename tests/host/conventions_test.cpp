// The host library against the C library's iconv(3), run as a black box on the same texts:
// what each policy (a plain target name, //TRANSLIT, //IGNORE and both) does on each route, and
// how every Unicode name reads and writes byte-order marks. The texts keep to characters on
// which the two tables agree (glibc's code page 949 maps A2 E6 to the euro sign; this one does
// not), and the cases where the two libraries differ by design are written out by hand.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hangul_iconv.h"
#include "support/call_result.hpp"
#include "support/outcome.hpp"

namespace {

using hangul_test::bytes;
using hangul_test::call_result;
using hangul_test::hex;

constexpr std::size_t failed = HANGUL_ICONV_FAILED_SIZE;

// Calls fn(inbuf, inleft, outbuf, outleft) once on copies of the texts, in order, and returns
// what each call did; an empty text stands for a reset (a null inbuf).
template <class Fn>
std::vector<call_result> calls(Fn fn, const std::vector<bytes> &texts, std::size_t room) {
    std::vector<call_result> results;
    for (const bytes &text : texts) {
        bytes in_copy = text, out(room);
        char *in = reinterpret_cast<char *>(in_copy.data()), *out_cursor = reinterpret_cast<char *>(out.data());
        std::size_t in_left = text.size(), out_left = room;
        errno = 0;
        const std::size_t r = text.empty() ? fn(nullptr, nullptr, &out_cursor, &out_left) : fn(&in, &in_left, &out_cursor, &out_left);
        const int error = r == failed ? errno : 0;
        results.push_back({r, error, text.size() - in_left, bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(room - out_left))});
    }
    return results;
}

std::vector<call_result> ours(const char *to, const char *from, const std::vector<bytes> &texts, std::size_t room = 64) {
    const hangul_iconv_t cd = hangul_iconv_open(to, from);
    if (cd == HANGUL_ICONV_FAILED_HANDLE) {
        ADD_FAILURE() << "hangul_iconv_open " << from << " -> " << to << ": " << hangul_iconv_last_error();
        return {};
    }
    auto results = calls([cd](char **i, std::size_t *il, char **o, std::size_t *ol) { return hangul_iconv(cd, i, il, o, ol); },
                         texts, room);
    hangul_iconv_close(cd);
    return results;
}

std::vector<call_result> glibc(const char *to, const char *from, const std::vector<bytes> &texts, std::size_t room = 64) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv_open " << from << " -> " << to;
        return {};
    }
    auto results = calls([cd](char **i, std::size_t *il, char **o, std::size_t *ol) { return iconv(cd, i, il, o, ol); },
                         texts, room);
    iconv_close(cd);
    return results;
}

// Text pieces, written once.
const bytes ga_cp949 = {0xB0, 0xA1}, ga_utf8 = {0xEA, 0xB0, 0x80};
const bytes unmapped_pair = {0xA5, 0xAB};     // well-formed, no table entry in either library
const bytes ill_formed_pair = {0xC7, 0x41};   // invalid: the lead alone is skipped, 41 read again
const bytes men_utf8 = {0xE4, 0xBB, 0xAC};    // U+4EEC, which code page 949 lacks
const bytes emoji_utf8 = {0xF0, 0x9F, 0x98, 0x80};
const bytes invalid_utf8 = {0xFF};

bytes cat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

const bytes A = {0x41}, B = {0x42};

// The same text in another encoding, as the C library writes it.
bytes in_encoding(const char *name, const bytes &utf8) { return glibc(name, "UTF-8", {utf8}, 256).at(0).output; }

const char *const policies[] = {"", "//TRANSLIT", "//IGNORE", "//TRANSLIT//IGNORE"};

TEST(policies, encoding_to_cp949_matches_the_c_library_on_every_route) {
    const std::vector<bytes> texts = {
        cat({A, ga_utf8, B}),
        cat({A, men_utf8, B}),                       // no counterpart
        cat({A, emoji_utf8, B}),                     // beyond U+FFFF
        cat({A, invalid_utf8, B}),                   // invalid input
        cat({A, men_utf8, invalid_utf8, ga_utf8}),   // both
        cat({A, {0xEF, 0xBF, 0xBF}, B}),             // U+FFFF, which the encoder refuses
    };
    for (const char *from : {"UTF-8", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE", "UCS-2BE", "UCS-2LE"}) {
        for (const bytes &utf8 : texts) {
            const bytes text = in_encoding(from, utf8);
            if (text.empty() && !utf8.empty()) continue;  // glibc cannot write invalid UTF-8 in another form
            for (const char *policy : policies) {
                const std::string to = std::string("CP949") + policy;
                SCOPED_TRACE(std::string(from) + " -> " + to + ": [" + hex(utf8) + "]");
                EXPECT_EQ(ours(to.c_str(), from, {text}), glibc(to.c_str(), from, {text}));
            }
        }
    }
    // Invalid UTF-8: the UTF-8 route only. (With a substitute as well, glibc's //TRANSLIT//IGNORE
    // returns the count and hides the skip; see below.)
    for (const char *policy : policies) {
        const std::string to = std::string("CP949") + policy;
        for (const bytes &text : {texts[3], texts[4]}) {
            if (text == texts[4] && to == "CP949//TRANSLIT//IGNORE") continue;
            SCOPED_TRACE(to + ": [" + hex(text) + "]");
            EXPECT_EQ(ours(to.c_str(), "UTF-8", {text}), glibc(to.c_str(), "UTF-8", {text}));
        }
    }
}

TEST(policies, decoding_cp949_matches_the_c_library_on_every_route) {
    const std::vector<bytes> texts = {
        cat({A, ga_cp949, B}),
        cat({A, unmapped_pair, B}),
        cat({A, ill_formed_pair, B}),
        cat({A, unmapped_pair, ill_formed_pair, ga_cp949}),
    };
    for (const char *to_name : {"UTF-8", "UTF-16", "UTF-16LE", "UTF-16BE", "UTF-32", "UTF-32LE", "UTF-32BE", "UCS-2LE", "UCS-2BE"}) {
        for (const bytes &text : texts) {
            // glibc has no substitute for a pair without an entry: //TRANSLIT differs by design below.
            for (const char *policy : {"", "//IGNORE"}) {
                const std::string to = std::string(to_name) + policy;
                SCOPED_TRACE("CP949 -> " + to + ": [" + hex(text) + "]");
                EXPECT_EQ(ours(to.c_str(), "CP949", {text}), glibc(to.c_str(), "CP949", {text}));
            }
        }
    }
}

// Where the libraries differ by design: the decoders' substitute is U+FFFD, which glibc does not
// write; a result counts the substitutes; //IGNORE never hides what it skipped.
TEST(policies, substitutes_and_their_count) {
    struct written_case {
        const char *to, *from;
        bytes input;
        call_result expected;
    };
    const written_case cases[] = {
        {"UTF-8//TRANSLIT", "CP949", cat({A, unmapped_pair, B, {0xA2, 0xE6}}), {2, 0, 6, cat({A, {0xEF, 0xBF, 0xBD}, B, {0xEF, 0xBF, 0xBD}})}},
        {"UCS-2BE//translit", "CP949", cat({A, unmapped_pair}), {1, 0, 3, {0x00, 0x41, 0xFF, 0xFD}}},
        {"UTF-16//TRANSLIT//IGNORE", "CP949", cat({unmapped_pair, ill_formed_pair}), {failed, EILSEQ, 4, {0xFF, 0xFE, 0xFD, 0xFF, 0x41, 0x00}}},
        {"CP949//Translit", "UTF-8", cat({A, {0xE2, 0x82, 0xAC}, emoji_utf8, {0xEF, 0xBF, 0xBE}}), {3, 0, 11, {0x41, 0x3F, 0x3F, 0x3F}}},
        {"CP949//TRANSLIT", "UCS-2BE", {0xFF, 0xFF, 0x20, 0xAC, 0x00, 0x3F}, {2, 0, 6, {0x3F, 0x3F, 0x3F}}},
        // The plain name stops on the character, whatever the room left for it.
        {"CP949", "UTF-8", cat({A, {0xC2, 0x80}}), {failed, EILSEQ, 1, {0x41}}},
        {"UCS-2LE", "CP949", cat({A, unmapped_pair, B}), {failed, EILSEQ, 1, {0x41, 0x00}}},
        {"CP949", "UCS-2BE", {0x00, 0x41, 0x20, 0xAC, 0x00, 0x42}, {failed, EILSEQ, 2, {0x41}}},
        // glibc's UCS-2 decoder skips a surrogate under //IGNORE and still returns 0.
        {"CP949//IGNORE", "UCS-2BE", {0x00, 0x41, 0xD8, 0x00, 0x00, 0x42}, {failed, EILSEQ, 6, {0x41, 0x42}}},
        {"CP949//TRANSLIT//IGNORE", "UTF-8", cat({A, men_utf8, invalid_utf8, ga_utf8}), {failed, EILSEQ, 8, {0x41, 0x3F, 0xB0, 0xA1}}},
        // A source name's suffixes are ignored; unknown ones on the target too.
        {"CP949//BOGUS", "UTF-8//IGNORE", cat({A, men_utf8}), {failed, EILSEQ, 1, {0x41}}},
    };
    for (const written_case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ": [" + hex(c.input) + "]");
        EXPECT_EQ(ours(c.to, c.from, {c.input}), std::vector<call_result>{c.expected});
    }
    // No room for a character without a counterpart: the plain name still refuses it, and
    // //IGNORE drops it and goes on.
    EXPECT_EQ(ours("CP949", "UTF-8", {men_utf8}, 0), (std::vector<call_result>{{failed, EILSEQ, 0, {}}}));
    EXPECT_EQ(ours("UTF-8//IGNORE", "CP949", {unmapped_pair}, 0), (std::vector<call_result>{{failed, EILSEQ, 2, {}}}));
    // What //IGNORE left out in a call that stopped for room is reported when the text is done
    // (glibc forgets it).
    EXPECT_EQ(ours("CP949//IGNORE", "UTF-8", {cat({A, men_utf8, B, B}), B}, 2),
              (std::vector<call_result>{{failed, E2BIG, 5, {0x41, 0x42}}, {failed, EILSEQ, 1, B}}));
}

// Every Unicode name, both ways, with and without marks, and across a reset: what the C library
// reads and writes.
TEST(names, every_unicode_name_reads_and_writes_marks_as_the_c_library_does) {
    const char *const names[] = {"UTF-8", "UTF8", "UTF-16", "UTF16", "UTF-16LE", "UTF-16BE", "UTF-32", "UTF32", "UTF-32LE",
                                 "UTF-32BE", "UCS-2", "UCS2", "UCS-2LE", "UCS-2BE", "UCS-4", "UCS-4LE", "UCS-4BE", "WCHAR_T",
                                 "UNICODELITTLE", "UNICODEBIG"};
    const bytes text = cat({A, ga_utf8, {0xED, 0x9E, 0xA3}, {0xE9, 0x9F, 0x93}});  // A 가 힣 韓
    const bytes cp949 = glibc("CP949", "UTF-8", {text}).at(0).output;
    const bytes reset = {};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        // Writing: one call, a second call, then a reset and a third.
        const std::vector<bytes> writes = {cp949, cp949, reset, cp949};
        EXPECT_EQ(ours(name, "CP949", writes), glibc(name, "CP949", writes));
        // Reading: the forms as the libraries write them, with a mark of either order in front,
        // a mark in the middle, and a mark alone.
        const bytes plain = in_encoding((std::string(name) == "UTF-8" || std::string(name) == "UTF8") ? "UTF-8" : name, text);
        const std::size_t unit = std::string(name).find("32") != std::string::npos || std::string(name).find("4") != std::string::npos ||
                                         std::string(name) == "WCHAR_T"
                                     ? 4
                                     : std::string(name).find("8") != std::string::npos ? 1 : 2;
        if (unit == 1) continue;  // UTF-8 has its signature test below
        const bytes mark_le = unit == 2 ? bytes{0xFF, 0xFE} : bytes{0xFF, 0xFE, 0x00, 0x00};
        const bytes mark_be = unit == 2 ? bytes{0xFE, 0xFF} : bytes{0x00, 0x00, 0xFE, 0xFF};
        const bytes body_le = in_encoding(unit == 2 ? "UTF-16LE" : "UTF-32LE", text);
        const bytes body_be = in_encoding(unit == 2 ? "UTF-16BE" : "UTF-32BE", text);
        for (const std::vector<bytes> &reads :
             std::vector<std::vector<bytes>>{{plain}, {cat({mark_le, body_le})}, {cat({mark_be, body_be})}, {body_le}, {body_be},
                                             {mark_le}, {cat({body_le, mark_le})}, {cat({mark_be, body_be}), reset, body_be},
                                             {cat({mark_le, body_le}), reset, cat({mark_be, body_be})}}) {
            std::string shown;
            for (const bytes &r : reads) shown += "[" + hex(r) + "] ";
            SCOPED_TRACE(shown);
            EXPECT_EQ(ours("CP949", name, reads), glibc("CP949", name, reads));
        }
        // After a reset a mark of either order is read again; glibc, after a big-endian mark,
        // takes a little-endian one and reads on big-endian.
        if (std::string(name) == "UTF-16" || std::string(name) == "UTF-32") {
            const std::vector<bytes> reads = {cat({mark_be, body_be}), reset, cat({mark_le, body_le})};
            EXPECT_EQ(ours("CP949", name, reads)[2], (call_result{0, 0, mark_le.size() + body_le.size(), cp949}));
        }
    }
}

TEST(names, a_utf8_signature_is_dropped_at_the_start_only) {
    const bytes signature = {0xEF, 0xBB, 0xBF};
    EXPECT_EQ(ours("CP949", "UTF-8", {cat({signature, A, ga_utf8})}), (std::vector<call_result>{{0, 0, 7, cat({A, ga_cp949})}}));
    // Later on it is U+FEFF, which code page 949 lacks; after a reset it is a signature again.
    EXPECT_EQ(ours("CP949", "UTF-8", {cat({A, signature})}), (std::vector<call_result>{{failed, EILSEQ, 1, A}}));
    EXPECT_EQ(ours("CP949", "UTF-8", {A, signature, {}, cat({signature, B})}),
              (std::vector<call_result>{{0, 0, 1, A}, {failed, EILSEQ, 0, {}}, {0, 0, 0, {}}, {0, 0, 4, B}}));
    // Cut inside it, the signature waits for the rest.
    EXPECT_EQ(ours("CP949", "UTF-8", {{0xEF, 0xBB}}), (std::vector<call_result>{{failed, EINVAL, 0, {}}}));
}

}  // namespace
