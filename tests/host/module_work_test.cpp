// The work that a conversion hands to its module, counted by modules that hand every call on to
// the real ones: a stop is found by the call that makes it and told again at no cost.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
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

}  // namespace
