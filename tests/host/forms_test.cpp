// Every Unicode form against the UCS-2 routes, exhaustively: each UCS-2 unit (and a sample of the
// code points beyond it) written in every form converts to code page 949 as the unit does through
// the encoder alone, and each code page 949 pair converts to every form as it does to UCS-2BE
// through the decoder alone, written in that form; under the plain names and under //TRANSLIT.
// The forms are written here from their definitions, byte by byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "hangul_iconv.h"
#include "support/call_result.hpp"
#include "support/outcome.hpp"
#include "support/utf8.hpp"

namespace {

using hangul_test::bytes;
using hangul_test::call_result;
using hangul_test::hex;

constexpr std::size_t failed = HANGUL_ICONV_FAILED_SIZE;

struct form {
    const char *name;
    unsigned unit;  // 1 for UTF-8
    bool big_endian;
    bool marked;    // writes a mark before the first character (little-endian, as on this machine)
};

const form forms[] = {
    {"UTF-8", 1, false, false},    {"UTF-16LE", 2, false, false}, {"UTF-16BE", 2, true, false},
    {"UTF-16", 2, false, true},    {"UTF-32LE", 4, false, false}, {"UTF-32BE", 4, true, false},
    {"UTF-32", 4, false, true},    {"UCS-2LE", 2, false, false},  {"UCS-2BE", 2, true, false},
};

void put(bytes &out, std::uint32_t value, unsigned size, bool big_endian) {
    for (unsigned i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * (big_endian ? size - 1 - i : i))));
}

// The code point cp written in form f, without a mark.
bytes written_in(const form &f, std::uint32_t cp) {
    bytes out;
    if (f.unit == 1) {
        out = hangul_test::utf8_of(cp);
    } else if (f.unit == 2 && cp >= 0x10000) {
        put(out, 0xD800 + ((cp - 0x10000) >> 10), 2, f.big_endian);
        put(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), 2, f.big_endian);
    } else {
        put(out, cp, f.unit, f.big_endian);
    }
    return out;
}

class conversion {
public:
    conversion(const std::string &to, const std::string &from) : cd_(hangul_iconv_open(to.c_str(), from.c_str())) {
        EXPECT_NE(cd_, HANGUL_ICONV_FAILED_HANDLE) << from << " -> " << to << ": " << hangul_iconv_last_error();
    }
    ~conversion() { hangul_iconv_close(cd_); }
    conversion(const conversion &) = delete;
    conversion &operator=(const conversion &) = delete;

    // One call on a text of its own: a reset first, so that marks are read and written anew.
    call_result run(const bytes &text) {
        hangul_iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        bytes in_copy = text, out(16);
        char *in = reinterpret_cast<char *>(in_copy.data()), *cursor = reinterpret_cast<char *>(out.data());
        std::size_t in_left = text.size(), out_left = out.size();
        errno = 0;
        const std::size_t r = hangul_iconv(cd_, &in, &in_left, &cursor, &out_left);
        out.resize(out.size() - out_left);
        return {r, r == failed ? errno : 0, text.size() - in_left, out};
    }

private:
    hangul_iconv_t cd_;
};

const char *const policies[] = {"", "//TRANSLIT"};

TEST(unicode_forms, every_unit_converts_to_cp949_as_through_the_encoder_alone) {
    for (const char *policy : policies) {
        conversion by_unit(std::string("CP949") + policy, "UCS-2BE");
        for (const form &f : forms) {
            SCOPED_TRACE(std::string(f.name) + " -> CP949" + policy);
            conversion by_form(std::string("CP949") + policy, f.name);
            const std::size_t mark = f.marked ? f.unit : 0;
            for (std::uint32_t cp = 0; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 0xFF) {
                const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
                if (surrogate && (f.unit == 1 || f.unit == 4)) continue;  // not a character of UTF-8 or UTF-32
                if (cp >= 0x10000 && f.unit == 2 && std::string(f.name).find("UCS") == 0) continue;  // UCS-2 has none
                call_result expected;
                if (cp < 0x10000) {
                    expected = by_unit.run(written_in(forms[8], cp));
                } else {
                    // Beyond UCS-2: no counterpart, or "?" counted as a substitute.
                    expected = *policy ? call_result{1, 0, 4, {0x3F}} : call_result{failed, EILSEQ, 0, {}};
                }
                // A marked form gets a big-endian mark, which it must read as such.
                bytes text;
                if (f.marked) put(text, 0xFEFF, f.unit, true);
                const bytes body = written_in(form{f.name, f.unit, f.marked || f.big_endian, false}, cp);
                text.insert(text.end(), body.begin(), body.end());
                const call_result got = by_form.run(text);
                // The same character, so the same stop or output, over the form's own length.
                expected.consumed = expected.error == 0 ? text.size() : mark;
                if (f.unit == 1 && cp == 0xFEFF) expected = {0, 0, 3, {}};  // a signature at the start is dropped
                // In UTF-16 a high surrogate at the end waits for its pair; a low one alone is invalid.
                const bool utf16 = f.unit == 2 && std::string(f.name).find("UTF") == 0;
                if (utf16 && surrogate) expected = {failed, cp < 0xDC00 ? EINVAL : EILSEQ, mark, {}};
                ASSERT_EQ(got, expected) << "U+" << std::hex << cp << " [" << hex(text) << "]";
            }
        }
    }
}

TEST(unicode_forms, every_pair_converts_to_every_form_as_through_the_decoder_alone) {
    for (const char *policy : policies) {
        conversion by_unit(std::string("UCS-2BE") + policy, "CP949");
        for (const form &f : forms) {
            SCOPED_TRACE(std::string("CP949 -> ") + f.name + policy);
            conversion by_form(std::string(f.name) + policy, "CP949");
            for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
                const bytes text = code < 0x80 ? bytes{static_cast<std::uint8_t>(code)}
                                               : bytes{static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
                if (code >= 0x80 && code < 0x8000) continue;  // a single byte and what follows: not one character
                call_result expected = by_unit.run(text);
                if (!expected.output.empty()) {
                    const std::uint32_t unit = std::uint32_t{expected.output[0]} << 8 | expected.output[1];
                    expected.output.clear();
                    if (f.marked) put(expected.output, 0xFEFF, f.unit, false);
                    const bytes body = written_in(f, unit);
                    expected.output.insert(expected.output.end(), body.begin(), body.end());
                }
                ASSERT_EQ(by_form.run(text), expected) << "code " << std::hex << code;
            }
        }
    }
}

// One call on the whole text with ample room, and the same text a unit at a time (two units
// where a pair would be cut), each call taking what the one before left.
class long_conversion {
public:
    explicit long_conversion(const std::string &from, const std::string &to)
        : cd_(hangul_iconv_open(to.c_str(), from.c_str())) {
        EXPECT_NE(cd_, HANGUL_ICONV_FAILED_HANDLE) << from << " -> " << to << ": " << hangul_iconv_last_error();
    }
    ~long_conversion() { hangul_iconv_close(cd_); }
    long_conversion(const long_conversion &) = delete;
    long_conversion &operator=(const long_conversion &) = delete;

    call_result run(const bytes &text, std::size_t piece) {
        hangul_iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        bytes out(4 * text.size() + 16);
        char *cursor = reinterpret_cast<char *>(out.data());
        std::size_t out_left = out.size(), at = 0, irreversible = 0;
        call_result r{0, 0, 0, {}};
        for (std::size_t take = piece; at < text.size();) {
            bytes rest(text.begin() + static_cast<std::ptrdiff_t>(at), text.end());
            char *in = reinterpret_cast<char *>(rest.data());
            std::size_t in_left = std::min(take, rest.size());
            const std::size_t given = in_left;
            errno = 0;
            const std::size_t result = hangul_iconv(cd_, &in, &in_left, &cursor, &out_left);
            at += given - in_left;
            if (result == failed && errno == EINVAL && given < rest.size()) {
                take = 2 * piece;  // a pair that the piece cut
                continue;
            }
            if (result == failed) {
                r = {failed, errno, at, {}};
                break;
            }
            irreversible += result;
            take = piece;
        }
        if (r.result != failed) r = {irreversible, 0, at, {}};
        out.resize(out.size() - out_left);
        r.output = out;
        return r;
    }

private:
    hangul_iconv_t cd_;
};

// The step from UTF-16 and UCS-2 takes eight units at a time while none of them is a surrogate:
// a surrogate (of a pair, alone, or ending the text), and units that the encoder refuses, at
// every place of three blocks give in one call what they give a unit at a time, strict and under
// //TRANSLIT, in either byte order and after a mark.
TEST(unicode_forms, units_taken_in_blocks_convert_as_one_at_a_time) {
    const std::vector<std::uint32_t> filler = {0x41, 0xAC00, 0x97D3, 0xFF01, 0x2605, 0xF700, 0x7A, 0xD7A3};
    const std::vector<std::vector<std::uint32_t>> faults = {
        {0xD83D, 0xDE00}, {0xD800, 0x61}, {0xDC00, 0x61}, {0xDBFF}, {0xFFFF}, {0xFFFE, 0xE000}};
    for (const form &f : forms) {
        if (f.unit != 2) continue;
        for (const char *policy : policies) {
            SCOPED_TRACE(std::string(f.name) + " -> CP949" + policy);
            long_conversion cd(f.name, std::string("CP949") + policy);
            for (const std::vector<std::uint32_t> &fault : faults) {
                for (std::size_t at = 0; at <= 3 * 8; ++at) {
                    std::vector<std::uint32_t> units;
                    for (std::size_t i = 0; i < 3 * 8 + 8; ++i) units.push_back(filler[i % filler.size()]);
                    units.insert(units.begin() + static_cast<std::ptrdiff_t>(at), fault.begin(), fault.end());
                    if (fault.size() == 1 && fault[0] == 0xDBFF) units.resize(at + 1);  // a high surrogate ends it
                    bytes text;
                    if (f.marked) put(text, 0xFEFF, 2, f.big_endian);
                    for (std::uint32_t u : units) put(text, u, 2, f.big_endian);
                    ASSERT_EQ(cd.run(text, text.size()), cd.run(text, 2)) << "U+" << std::hex << fault[0] << " at " << at;
                }
            }
        }
    }
}

}  // namespace
