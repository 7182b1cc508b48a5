// The work that a conversion hands to its module, counted by modules that hand every call on to
// the real ones: a stop is found by the call that makes it and told again at no cost, and a text
// with a fault every few characters costs work linear in its length, however it is gone through.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "hangul_iconv.hpp"
#include "module_tally.h"
#include "support/outcome.hpp"

namespace {

using hangul_test::bytes;

class module_work : public testing::Test {
  protected:
    static void SetUpTestSuite() { setenv("HANGUL_ICONV_MODULE_DIR", HANGUL_COUNTING_MODULE_DIR, 1); }
    static void TearDownTestSuite() { unsetenv("HANGUL_ICONV_MODULE_DIR"); }
};

// A text with one fault after "AB", on every kind of route.
struct fault_case {
    const char *to, *from;
    bytes text;
    int kind;  // what hangul_iconv_unconvertible says of the fault
};
const fault_case fault_cases[] = {
    {"CP949", "UTF-8", {0x41, 0x42, 0xE2, 0x82, 0xAC, 0x43}, HANGUL_ICONV_NO_COUNTERPART},
    {"CP949", "UTF-8", {0x41, 0x42, 0xEF, 0xBF, 0xBF, 0x43}, HANGUL_ICONV_NO_COUNTERPART},
    {"CP949", "UTF-8", {0x41, 0x42, 0xC0, 0x80, 0x43}, HANGUL_ICONV_INVALID},
    {"CP949", "UCS-2BE", {0x00, 0x41, 0x00, 0x42, 0x20, 0xAC, 0x00, 0x43}, HANGUL_ICONV_NO_COUNTERPART},
    {"UTF-8", "CP949", {0x41, 0x42, 0xA2, 0xE6, 0x43}, HANGUL_ICONV_NO_COUNTERPART},
    {"UTF-8", "CP949", {0x41, 0x42, 0xC7, 0x41, 0x43}, HANGUL_ICONV_INVALID},
    {"UCS-2LE", "CP949", {0x41, 0x42, 0xA2, 0xE6, 0x43}, HANGUL_ICONV_NO_COUNTERPART},
};

TEST_F(module_work, a_stop_costs_one_call_and_is_told_and_passed_without_another) {
    for (const fault_case &c : fault_cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ": " + hangul_test::hex(c.text));
        hangul::iconv_handle cd(c.to, c.from);
        ASSERT_TRUE(cd.valid()) << hangul_iconv_last_error();
        bytes text = c.text;
        char out[64];
        char *in = reinterpret_cast<char *>(text.data()), *out_cursor = out;
        std::size_t in_left = text.size(), out_left = sizeof out;
        module_tally_reset();
        errno = 0;
        EXPECT_EQ(cd.convert(&in, &in_left, &out_cursor, &out_left), HANGUL_ICONV_FAILED_SIZE);
        EXPECT_EQ(errno, EILSEQ);
        EXPECT_EQ(module_tally_read().calls, 1u) << "the failing call";
        module_tally_reset();
        unsigned long code = 0;
        EXPECT_EQ(cd.unconvertible(in, in_left, &code), c.kind);
        char *skipped = in;
        EXPECT_GT(cd.skip_invalid(&skipped, &in_left), 0u);
        EXPECT_EQ(module_tally_read().calls, 0u) << "telling and passing the character where the call stopped";
    }
    // Elsewhere, a character without a counterpart is told by the module.
    hangul::iconv_handle cd("CP949", "UTF-8");
    module_tally_reset();
    EXPECT_EQ(cd.unconvertible("\xE2\x82\xAC", 3, nullptr), HANGUL_ICONV_NO_COUNTERPART);
    EXPECT_EQ(module_tally_read().calls, 1u);
}

// A fault and three good characters, repeated, on every kind of route; the bytes a module
// converts when it converts each character once: two for a unit of UCS-2, a code page 949
// character's own.
struct faulty_route {
    const char *to, *from;
    bytes good, fault;
    std::size_t module_bytes_per_good, module_bytes_per_fault;
};
const faulty_route faulty_routes[] = {
    {"CP949", "UTF-8", {0xEA, 0xB0, 0x80}, {0xE2, 0x82, 0xAC}, 2, 2},  // U+20AC, which the encoder substitutes
    {"CP949", "UTF-8", {0xEA, 0xB0, 0x80}, {0xC0}, 2, 0},              // invalid, which the encoder never sees
    {"CP949", "UTF-8", {0xEA, 0xB0, 0x80}, {0xF0, 0x9F, 0x98, 0x80}, 2, 0},  // beyond U+FFFF
    {"CP949", "UCS-2BE", {0xAC, 0x00}, {0x20, 0xAC}, 2, 2},
    {"UTF-8", "CP949", {0xB0, 0xA1}, {0xA2, 0xE6}, 2, 2},  // a pair the decoder substitutes
    {"UTF-8", "CP949", {0xB0, 0xA1}, {0xC7, 0x41}, 2, 1},  // an ill-formed pair: its lead byte is skipped
    {"UCS-2LE", "CP949", {0xB0, 0xA1}, {0xA2, 0xE6}, 2, 2},
};

// Converts all of text, skipping what stops a call as the documented loop does, into room of a
// few thousand bytes at a time; returns what the modules converted.
module_tally go_through(hangul::iconv_handle &cd, bytes text) {
    module_tally_reset();
    char *in = reinterpret_cast<char *>(text.data());
    std::size_t left = text.size();
    std::vector<char> out(4096);
    while (left > 0) {
        char *out_cursor = out.data();
        std::size_t room = out.size();
        errno = 0;
        if (cd.convert(&in, &left, &out_cursor, &room) != HANGUL_ICONV_FAILED_SIZE) continue;
        if (errno == EILSEQ && left > 0) cd.skip_invalid(&in, &left);
        else if (errno != E2BIG && errno != EILSEQ) ADD_FAILURE() << "stopped: " << std::strerror(errno);
        if (errno != E2BIG && errno != EILSEQ) break;
    }
    return module_tally_read();
}

TEST_F(module_work, a_fault_every_few_characters_costs_work_linear_in_the_text) {
    constexpr std::size_t repeats = 20000;
    // A first round may be a whole pivot of 16,384 units, thrown away at the first stop.
    constexpr std::size_t first_round = 32768;
    for (const faulty_route &r : faulty_routes) {
        bytes text;
        for (std::size_t i = 0; i < repeats; ++i) {
            text.insert(text.end(), r.fault.begin(), r.fault.end());
            for (int g = 0; g < 3; ++g) text.insert(text.end(), r.good.begin(), r.good.end());
        }
        const std::size_t once = repeats * (3 * r.module_bytes_per_good + r.module_bytes_per_fault);
        for (const char *suffix : {"", "//IGNORE", "//TRANSLIT"}) {
            SCOPED_TRACE(std::string(r.from) + " -> " + r.to + suffix + ", fault " + hangul_test::hex(r.fault));
            hangul::iconv_handle cd((std::string(r.to) + suffix).c_str(), r.from);
            ASSERT_TRUE(cd.valid()) << hangul_iconv_last_error();
            const module_tally t = go_through(cd, text);
            EXPECT_LE(t.bytes_in, 3 * once + first_round) << "each character converted once is " << once << " bytes";
        }
    }
}

}  // namespace
