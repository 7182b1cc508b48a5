// The work that the bridge hands to the modules when a program steps over faults itself, as
// programs do with iconv(3) (convert, and on EILSEQ pass the character and call again): linear in
// the text, counted by modules that hand every call on to the real ones. The bridge is copied,
// with its configuration, into a folder beside copies of the counting modules, where it finds them
// as it finds its own.
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "module_tally.h"
#include "support/outcome.hpp"

namespace {

namespace fs = std::filesystem;
using hangul_test::bytes;

// The copies, made once, before the process opens its first conversion.
class counted_bridge : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = fs::temp_directory_path() / ("hangul-gconv-work-" + std::to_string(getpid()));
        fs::create_directories(folder_ / "gconv");
        fs::copy_file(HANGUL_GCONV_BRIDGE, folder_ / "gconv" / fs::path(HANGUL_GCONV_BRIDGE).filename());
        fs::copy_file(fs::path(HANGUL_GCONV_DIR) / "gconv-modules", folder_ / "gconv" / "gconv-modules");
        for (const char *module : {HANGUL_COUNTING_ENCODER, HANGUL_COUNTING_DECODER_BIG})
            fs::copy_file(module, folder_ / fs::path(module).filename());
        setenv("GCONV_PATH", (folder_ / "gconv").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }
    static inline fs::path folder_;
};

struct faulty_route {
    const char *to, *from;
    bytes good, fault;
    std::size_t module_bytes_per_good, module_bytes_per_fault;
};
const std::string hangul = HANGUL_GCONV_NAME;
const faulty_route routes[] = {
    {hangul.c_str(), "UTF-8", {0xEA, 0xB0, 0x80}, {0xE2, 0x82, 0xAC}, 2, 2},
    {"UTF-8", hangul.c_str(), {0xB0, 0xA1}, {0xA2, 0xE6}, 2, 2},
};

TEST_F(counted_bridge, a_program_stepping_over_a_fault_every_few_characters_costs_linear_work) {
    constexpr std::size_t repeats = 20000;
    constexpr std::size_t first_round = 16320;  // 8,160 units, thrown away at the first stop
    for (const faulty_route &r : routes) {
        SCOPED_TRACE(std::string(r.from) + " -> " + r.to);
        bytes text;
        for (std::size_t i = 0; i < repeats; ++i) {
            text.insert(text.end(), r.fault.begin(), r.fault.end());
            for (int g = 0; g < 3; ++g) text.insert(text.end(), r.good.begin(), r.good.end());
        }
        const iconv_t cd = iconv_open(r.to, r.from);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << std::strerror(errno);
        module_tally_reset();
        char *in = reinterpret_cast<char *>(text.data());
        std::size_t left = text.size(), skips = 0;
        std::vector<char> out(4096);
        while (left > 0) {
            char *out_cursor = out.data();
            std::size_t room = out.size();
            if (iconv(cd, &in, &left, &out_cursor, &room) != static_cast<std::size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            ASSERT_EQ(errno, EILSEQ);
            ASSERT_GE(left, r.fault.size());
            in += r.fault.size();
            left -= r.fault.size();
            ++skips;
        }
        iconv_close(cd);
        EXPECT_EQ(skips, repeats);
        const std::size_t once = repeats * (3 * r.module_bytes_per_good + r.module_bytes_per_fault);
        EXPECT_LE(module_tally_read().bytes_in, 3 * once + first_round)
            << "each character converted once is " << once << " bytes";
    }
}

}  // namespace
