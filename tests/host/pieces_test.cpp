// A text cut into pieces: every place that hangul_iconv_last_cut allows, in random texts of
// valid, invalid and unconvertible characters, marks and signatures in every source encoding,
// splits the text into two pieces that convert (the second after hangul_iconv_begin_piece) to
// what the whole converts to, skipping each fault as the command's -c does; and no output is
// larger than hangul_iconv_output_bound says.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hangul_iconv.h"
#include "hangul_iconv.hpp"

namespace {

using bytes = std::string;

// What a reading of a text gives: the output, and each fault met with where it lies, and the
// substitutions counted, which only a reading without faults counts whole (a call that fails
// returns no count).
struct reading {
    bytes output;
    std::string faults;  // "offset:kind " for each, kind as hangul_iconv_unconvertible says
    std::size_t substituted = 0;
    bool operator==(const reading &o) const {
        return output == o.output && faults == o.faults && (!faults.empty() || substituted == o.substituted);
    }
};

void PrintTo(const reading &r, std::ostream *os) {
    *os << "faults [" << r.faults << "], " << r.substituted << " substituted, output "
        << testing::PrintToString(r.output);
}

// Converts text[from, to) with cd as the command's -c does, skipping every fault; offsets count
// from the text's start. A piece that ends inside a character ends in invalid input unless
// it ends the text.
void read_piece(hangul::iconv_handle &cd, const bytes &text, std::size_t from, std::size_t to, bool ends_text,
                reading &r) {
    char *in = const_cast<char *>(text.data()) + from;
    std::size_t left = to - from;
    while (left > 0) {
        char room[256];
        char *out = room;
        std::size_t room_left = sizeof room;
        const std::size_t n = cd.convert(&in, &left, &out, &room_left);
        const int error = errno;
        r.output.append(room, static_cast<std::size_t>(out - room));
        if (n != HANGUL_ICONV_FAILED_SIZE) {
            r.substituted += n;
            continue;
        }
        if (error == E2BIG) continue;
        const std::size_t offset = static_cast<std::size_t>(in - text.data());
        const int kind = error == EINVAL ? HANGUL_ICONV_INCOMPLETE : cd.unconvertible(in, left, nullptr);
        r.faults += std::to_string(offset) + ":" +
                    std::to_string(kind == HANGUL_ICONV_INCOMPLETE && !ends_text ? HANGUL_ICONV_INVALID : kind) + " ";
        if (error == EINVAL) return;
        cd.skip_invalid(&in, &left);
    }
}

struct pair_case {
    const char *from, *to;
    std::vector<bytes> tokens;  // what the texts are made of
    std::vector<bytes> heads;   // what a text may begin with
};

// Units of the fixed-order forms, written in the order of `big`.
bytes units(std::initializer_list<unsigned> values, int size, bool big) {
    bytes b;
    for (const unsigned v : values)
        for (int i = 0; i < size; ++i) b += static_cast<char>(v >> (8 * (big ? size - 1 - i : i)));
    return b;
}

std::vector<bytes> unit_tokens(int size, bool big) {
    std::vector<bytes> t;
    for (const unsigned v : {0x41u, 0x0Au, 0xAC00u, 0x3000u, 0xFEFFu, 0xFFFEu, 0x20ACu, 0xDCDCu, 0xD8DCu, 0xDFD8u})
        t.push_back(units({v}, size, big));
    if (size == 2) {
        t.push_back(units({0xD83D, 0xDE00}, 2, big));  // a surrogate pair
        t.push_back(units({0xD83D}, 2, big));          // a high surrogate alone
        t.push_back(units({0xDE00}, 2, big));          // a low one alone
    } else {
        t.push_back(units({0x1F600}, 4, big));
        t.push_back(units({0x110000}, 4, big));
        t.push_back(units({0xD800}, 4, big));
    }
    t.push_back(bytes(1, '\xDC'));  // an odd byte
    return t;
}

const bytes ga = "\xB0\xA1", ga_utf8 = "\xEA\xB0\x80";
const std::vector<bytes> cp949_tokens = {"A", " ", "\n", ga, "\x81\x41", "\x81\x61", "\xC9\xA1", "\xA2\xE6",
                                         "\x81\x20", "\xC7\x41", "\x80", "\xFF", "\xB0", "\xFE\xFE"};
const std::vector<bytes> utf8_tokens = {"A", "\n", ga_utf8, "\xC2\xB7", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                        "\x80", "\xBF", "\xC0\xAF", "\xED\xA0\x80", "\xEA\xB0", "\xEF\xBB\xBF",
                                        "\xF4\x90\x80\x80", "\xEF", "\xFF"};
const std::vector<bytes> no_heads = {""};
const std::vector<bytes> utf16_heads = {"", "\xFF\xFE", "\xFE\xFF"};
const std::vector<bytes> utf32_heads = {"", bytes("\xFF\xFE\0\0", 4), bytes("\0\0\xFE\xFF", 4)};
const bool big_machine = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

std::vector<bytes> joined(std::vector<bytes> a, const std::vector<bytes> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const pair_case pair_cases[] = {
    {"CP949", "UTF-8//TRANSLIT", cp949_tokens, no_heads},
    {"CP949", "UTF-16", cp949_tokens, no_heads},  // one mark, before the first piece's output
    {"CP949", "UTF-32BE", cp949_tokens, no_heads},
    {"CP949", "UCS-2LE//TRANSLIT", cp949_tokens, no_heads},
    {"UTF-8", "CP949//TRANSLIT", utf8_tokens, {"", "\xEF\xBB\xBF"}},
    {"UTF-16LE", "CP949", unit_tokens(2, false), no_heads},
    {"UTF-16BE", "CP949//TRANSLIT", unit_tokens(2, true), no_heads},
    // A marked text of either order: a piece reads in the order that the text's mark chose.
    {"UTF-16", "CP949//TRANSLIT", joined(unit_tokens(2, false), unit_tokens(2, true)), utf16_heads},
    {"UCS-2LE", "CP949", unit_tokens(2, false), no_heads},
    {"UCS-2BE", "CP949", unit_tokens(2, true), no_heads},
    {"UTF-32", "CP949//TRANSLIT", joined(unit_tokens(4, false), unit_tokens(4, true)), utf32_heads},
    {"UTF-32LE", "CP949", unit_tokens(4, false), no_heads},
    {"UTF-32BE", "CP949//TRANSLIT", unit_tokens(4, true), no_heads},
};

TEST(pieces, every_place_that_the_rule_allows_cuts_a_text_into_pieces_that_convert_as_the_whole) {
    std::mt19937 random(949);
    for (const pair_case &c : pair_cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const int rule = hangul_iconv_cut_rule(c.to, c.from);
        ASSERT_GT(rule, HANGUL_ICONV_CUT_NOWHERE);
        // A reset keeps the order that the last mark chose: a text without one is read by new handles.
        hangul::iconv_handle rest(c.to, c.from);
        ASSERT_TRUE(rest);
        std::size_t places = 0;
        for (int n = 0; n < 1000; ++n) {
            bytes text = c.heads[random() % c.heads.size()];
            for (std::size_t tokens = random() % 16; tokens > 0; --tokens) text += c.tokens[random() % c.tokens.size()];
            SCOPED_TRACE("text " + testing::PrintToString(text));
            hangul::iconv_handle whole(c.to, c.from);
            reading expected;
            read_piece(whole, text, 0, text.size(), true, expected);
            for (std::size_t p = 1; p < text.size(); ++p) {
                if (hangul_iconv_last_cut(rule, text.data(), text.size(), p, 0) != p) continue;
                ++places;
                hangul::iconv_handle first(c.to, c.from);
                reading pieces;
                read_piece(first, text, 0, p, false, pieces);
                ASSERT_EQ(rest.begin_piece(text.data(), std::min<std::size_t>(text.size(), 4), !pieces.output.empty()), 0);
                read_piece(rest, text, p, text.size(), true, pieces);
                ASSERT_EQ(pieces, expected) << "cut at " << p;
                // Fewer bytes known on either side never make a place of one that is not.
                for (std::size_t from = p > 4 ? p - 4 : 0; from < p; ++from)
                    for (std::size_t to = p; to <= std::min(text.size(), p + 4); ++to) {
                        const std::size_t q = hangul_iconv_last_cut(rule, text.data() + from, to - from, p - from, from);
                        ASSERT_TRUE(q == p - from || q < p - from)
                            << "cut at " << p << " judged from [" << from << ", " << to << "): " << q;
                    }
            }
        }
        EXPECT_GT(places, 2000u) << "too few places tried";
    }
}

// The judgement by partial bytes is checked above against the whole; here, that a place needs
// only the bytes that its rule reads, and that the step rules count from the text's start.
TEST(pieces, a_place_is_judged_by_the_bytes_on_either_side) {
    struct place_case {
        int rule;
        bytes text;
        std::size_t at;
        unsigned long long offset;
        std::size_t place;
    };
    const place_case cases[] = {
        {HANGUL_ICONV_CUT_AFTER_BYTE_BELOW_80, "A" + ga + ga, 5, 0, 1},
        {HANGUL_ICONV_CUT_AFTER_BYTE_BELOW_80, ga + "\x81\x41" + ga, 6, 0, 4},  // after a trail byte below 80
        {HANGUL_ICONV_CUT_AFTER_BYTE_BELOW_80, ga + ga, 4, 0, 0},
        {HANGUL_ICONV_CUT_UTF8_BOUNDARY, ga_utf8 + ga_utf8, 6, 0, 3},           // the end is unknown
        {HANGUL_ICONV_CUT_UTF8_BOUNDARY, ga_utf8 + "A", 4, 0, 4},              // but follows ASCII
        {HANGUL_ICONV_CUT_UTF8_BOUNDARY, "\x80\x80\x80", 3, 0, 0},
        {HANGUL_ICONV_CUT_UTF8_BOUNDARY, ga_utf8 + "\xEF\xBB\xBF", 6, 0, 3},    // a signature past the start is a character
        {HANGUL_ICONV_CUT_EVEN_OFFSET, "abcde", 4, 1, 3},
        {HANGUL_ICONV_CUT_MULTIPLE_OF_4, "abcdefgh", 8, 2, 6},
        {HANGUL_ICONV_CUT_UTF16LE_UNIT, bytes("A\0\x3D\xD8\x00\xDE", 6), 6, 0, 6},  // after a low surrogate
        {HANGUL_ICONV_CUT_UTF16LE_UNIT, bytes("A\0\x3D\xD8\x00\xDE", 6), 5, 0, 2},  // never inside the pair
        {HANGUL_ICONV_CUT_UTF16LE_UNIT, bytes("A\0\x3D\xD8", 4), 4, 0, 2},          // a high surrogate before the end
        {HANGUL_ICONV_CUT_UTF16BE_UNIT, bytes("\xD8\x3D\xDE\x00\0A", 6), 5, 0, 4},
        {HANGUL_ICONV_CUT_UTF16BE_UNIT, bytes("\0A\xDE\x00", 4), 3, 1, 3},          // offsets from the text's start
        {HANGUL_ICONV_CUT_UTF16_UNIT, bytes("\xFF\xFE\xDC\x41", 4), 4, 0, 4},       // 41DC in one order, DC41 in the other
        {HANGUL_ICONV_CUT_UTF16_UNIT, bytes("\x41\xD8\xDC\x41", 4), 3, 0, 0},       // either order would cut, not both
        {HANGUL_ICONV_CUT_UTF16_UNIT, bytes("\xD8\x41\xDC\x41", 4), 3, 0, 0},
        {HANGUL_ICONV_CUT_NOWHERE, "AAAA", 4, 0, 0},
    };
    for (const place_case &c : cases)
        EXPECT_EQ(hangul_iconv_last_cut(c.rule, c.text.data(), c.text.size(), c.at, c.offset), c.place)
            << "rule " << c.rule << ", text " << testing::PrintToString(c.text) << ", at " << c.at;
}

TEST(pieces, the_source_decides_the_rule) {
    struct rule_case {
        const char *to, *from;
        int rule;
    };
    const rule_case rules[] = {
        {"UTF-8", "CP949", HANGUL_ICONV_CUT_AFTER_BYTE_BELOW_80},  {"UTF-16//TRANSLIT", "uhc", HANGUL_ICONV_CUT_AFTER_BYTE_BELOW_80},
        {"CP949", "UTF-8//IGNORE", HANGUL_ICONV_CUT_UTF8_BOUNDARY}, {"CP949", "UCS-2LE", HANGUL_ICONV_CUT_EVEN_OFFSET},
        {"CP949", "UCS-2BE", HANGUL_ICONV_CUT_EVEN_OFFSET},         {"CP949", "UTF-16LE", HANGUL_ICONV_CUT_UTF16LE_UNIT},
        {"CP949", "UTF-16BE", HANGUL_ICONV_CUT_UTF16BE_UNIT},       {"CP949", "UTF-16", HANGUL_ICONV_CUT_UTF16_UNIT},
        {"CP949", "UTF-32LE", HANGUL_ICONV_CUT_MULTIPLE_OF_4},      {"CP949", "WCHAR_T", HANGUL_ICONV_CUT_MULTIPLE_OF_4},
        {"cp949//TRANSLIT", "UTF-32", HANGUL_ICONV_CUT_MULTIPLE_OF_4},
    };
    for (const rule_case &r : rules) EXPECT_EQ(hangul_iconv_cut_rule(r.to, r.from), r.rule) << r.from << " -> " << r.to;
    for (const auto &[to, from] : {std::pair<const char *, const char *>{"UTF-8", "EUC-KR"}, {"UTF-8", "UTF-16"}, {nullptr, "CP949"}}) {
        errno = 0;
        EXPECT_EQ(hangul_iconv_cut_rule(to, from), -1);
        EXPECT_EQ(errno, EINVAL);
    }
}

// A piece reads in the order of the text's mark (the machine's without one), and writes one
// only when it begins the text's output.
TEST(pieces, a_piece_takes_the_order_of_the_texts_mark_and_writes_one_where_the_output_begins) {
    struct piece_case {
        const char *from, *to;
        bytes head, piece, output, faults;
        bool output_begun = true;
    };
    const bytes machine_a = big_machine ? bytes("\0A", 2) : bytes("A\0", 2);
    const bytes machine_a4 = big_machine ? bytes("\0\0\0A", 4) : bytes("A\0\0\0", 4);
    const piece_case cases[] = {
        {"UTF-16", "CP949", "\xFE\xFF", bytes("\0A\xAC\0", 4), "A" + ga, ""},
        {"UTF-16", "CP949", "\xFF\xFE", bytes("A\0\0\xAC", 4), "A" + ga, ""},
        {"UTF-16", "CP949", "A", machine_a, "A", ""},
        {"UTF-32", "CP949", bytes("\0\0\xFE\xFF", 4), bytes("\0\0\0A", 4), "A", ""},
        {"UTF-16", "CP949", "\xFE\xFF", bytes("\xFE\xFF\0A", 4), "A", "0:1 "},  // a mark in the piece is U+FEFF
        {"CP949", "UTF-16", "A", "A", machine_a, ""},
        {"CP949", "UTF-32", "A", "A", machine_a4, ""},
        {"CP949", "UTF-16", "A", "\xFF" "A", (big_machine ? "\xFE\xFF" : "\xFF\xFE") + machine_a, "0:0 ", false},
        {"UTF-8", "CP949", "\xEF\xBB\xBF", "\xEF\xBB\xBF" "A", "A", "0:1 "},  // and so is a signature
    };
    for (const piece_case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ", head " + testing::PrintToString(c.head));
        hangul::iconv_handle cd(c.to, c.from);
        ASSERT_TRUE(cd);
        ASSERT_EQ(cd.begin_piece(c.head.data(), c.head.size(), c.output_begun), 0);
        reading r;
        read_piece(cd, c.piece, 0, c.piece.size(), true, r);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.faults, c.faults);
    }
    errno = 0;
    EXPECT_EQ(hangul_iconv_begin_piece(nullptr, "", 0, 1), -1);
    EXPECT_EQ(errno, EBADF);
    hangul::iconv_handle cd("CP949", "UTF-16");
    errno = 0;
    EXPECT_EQ(hangul_iconv_begin_piece(cd.get(), nullptr, 2, 1), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(hangul_iconv_begin_piece(cd.get(), nullptr, 0, 1), 0);
    errno = 0;
    EXPECT_EQ(hangul_iconv_last_cut(99, "A", 1, 1, 0), HANGUL_ICONV_FAILED_SIZE);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(hangul_iconv_last_cut(HANGUL_ICONV_CUT_EVEN_OFFSET, "A", 1, 2, 0), HANGUL_ICONV_FAILED_SIZE);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(hangul_iconv_last_cut(HANGUL_ICONV_CUT_EVEN_OFFSET, nullptr, 2, 2, 0), HANGUL_ICONV_FAILED_SIZE);
    EXPECT_EQ(errno, EFAULT);
}

std::size_t bound_of(const char *to, const char *from, std::size_t n) {
    std::size_t bound = 0;
    EXPECT_EQ(hangul_iconv_output_bound(to, from, n, &bound), 0) << from << " -> " << to;
    return bound;
}

// The bound holds for every text above and is reached by the widest: all single bytes or all
// pairs from code page 949, the widest character of each form to it.
TEST(pieces, no_output_exceeds_the_bound_and_the_widest_reaches_it) {
    std::mt19937 random(950);
    for (const pair_case &c : pair_cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        for (int n = 0; n < 400; ++n) {
            bytes text = c.heads[random() % c.heads.size()];
            for (std::size_t tokens = random() % 12; tokens > 0; --tokens) text += c.tokens[random() % c.tokens.size()];
            hangul::iconv_handle cd(c.to, c.from);
            reading r;
            read_piece(cd, text, 0, text.size(), true, r);
            ASSERT_LE(r.output.size(), bound_of(c.to, c.from, text.size())) << testing::PrintToString(text);
        }
    }
    struct widest_case {
        const char *from, *to;
        bytes text;
    };
    const widest_case widest[] = {
        {"CP949", "UTF-32", "AAA"},        {"CP949", "UTF-16", "AA"},    {"CP949", "UTF-8", ga + ga + "A"},
        {"CP949", "UTF-8", "\xC9\xA1"},    {"CP949", "UCS-2BE", "A"},        {"UTF-8", "CP949", "A\xC2\xB7"},
        {"UTF-16BE", "CP949", bytes("\xAC\0", 2)}, {"UTF-32LE", "CP949", bytes("\0\xAC\0\0", 4)},
    };
    for (const widest_case &w : widest) {
        hangul::iconv_handle cd(w.to, w.from);
        reading r;
        read_piece(cd, w.text, 0, w.text.size(), true, r);
        EXPECT_EQ(r.output.size(), bound_of(w.to, w.from, w.text.size())) << w.from << " -> " << w.to;
    }
    std::size_t bound = 1;
    errno = 0;
    EXPECT_EQ(hangul_iconv_output_bound("UTF-32", "CP949", SIZE_MAX / 4, &bound), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    EXPECT_EQ(bound, 1u);
    EXPECT_EQ(bound_of("CP949", "UTF-32", SIZE_MAX), SIZE_MAX / 4 * 2);
    errno = 0;
    EXPECT_EQ(hangul_iconv_output_bound("UTF-8", "EUC-KR", 1, &bound), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(hangul_iconv_output_bound("UTF-8", "CP949", 1, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
}

}  // namespace
