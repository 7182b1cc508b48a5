// The bridge and the host library in one process, each with its own copy of the module check:
// the dynamic loader knows a library by every name it was loaded by, so a module that one of
// them loaded through a descriptor's name must never be what the other gets for another module
// at the same descriptor number.
#include <gtest/gtest.h>

#include <string>

#include "gconv_support.hpp"
#include "hangul_iconv.h"
#include "support/conversion.hpp"

namespace {

using hangul_gconv_test::convert;
using hangul_gconv_test::name;
using hangul_test::bytes;

TEST(gconv_beside_host, each_loads_its_own_modules_whichever_loaded_first) {
    // The host loads the decoder first, then the bridge the encoder, then the host the encoder
    // and the bridge the decoder: each load may take the descriptor number the other's took.
    const hangul_iconv_t decoding = hangul_iconv_open("UCS-2BE", "CP949");
    ASSERT_NE(decoding, reinterpret_cast<hangul_iconv_t>(-1)) << hangul_iconv_last_error();
    hangul_iconv_close(decoding);
    const bytes ga_utf8 = {0xEA, 0xB0, 0x80}, ga_cp949 = {0xB0, 0xA1};
    EXPECT_EQ(hangul_test::hex(convert(name, "UTF-8", ga_utf8).written), hangul_test::hex(ga_cp949));

    const hangul_iconv_t encoding = hangul_iconv_open("CP949", "UTF-8");
    ASSERT_NE(encoding, reinterpret_cast<hangul_iconv_t>(-1)) << hangul_iconv_last_error();
    char in[] = "\xEA\xB0\x80", out[2];
    char *in_cursor = in, *out_cursor = out;
    std::size_t in_left = 3, out_left = sizeof out;
    EXPECT_EQ(hangul_iconv(encoding, &in_cursor, &in_left, &out_cursor, &out_left), 0u);
    EXPECT_EQ(std::string(out, sizeof out - out_left), "\xB0\xA1");
    hangul_iconv_close(encoding);
    EXPECT_EQ(hangul_test::hex(convert("UTF-8", name, ga_cp949).written), hangul_test::hex(ga_utf8));
}

}  // namespace
