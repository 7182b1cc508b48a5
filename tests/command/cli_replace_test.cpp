// What takes the place of what a conversion refuses: --replace writes the target's substitute,
// --byte-subst and --unicode-subst write GNU libiconv's formats. Replacing is no error (status
// 0), each input's warning counts it, and a format that cannot be used is a usage error said
// before any output.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "expected_run.hpp"
#include "run_command.hpp"
#include "texts.hpp"

namespace {

using hangul_cli_test::ga_cp949;
using hangul_cli_test::ga_utf8;
using hangul_cli_test::read_file;
using hangul_cli_test::run_command;
using hangul_cli_test::temporary_folder;
using hangul_cli_test::write_file;

// A Thai letter and an emoji, which code page 949 lacks.
const std::string ko_kai = "\xE0\xB8\x81", smile = "\xF0\x9F\x98\x80";

// UTF-16 in the machine's order, as UTF-16 output is written (after its mark).
std::string utf16(const std::u16string &text) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        if (std::endian::native == std::endian::little) bytes += {low, high};
        else bytes += {high, low};
    }
    return bytes;
}

TEST(replace, puts_the_substitute_or_the_format_in_place_of_what_is_refused) {
    const hangul_cli_test::expected_run cases[] = {
        // From UTF-8: a byte of no character, the start of one cut short, characters that CP949 lacks.
        {{"--replace", "-f", "UTF-8", "-t", "CP949"}, "a\xFF" "b" + ko_kai + "c\xE2\x82" "d", 0, "a?b?c?d",
         "replaced 2 invalid characters with ?, the first at byte offset 1; replaced 1 character without a "
         "counterpart in CP949 with ?"},
        {{"--byte-subst=<0x%02x>", "-f", "UTF-8", "-t", "CP949"}, "a\xFF" "b\xE2\x82" "d", 0,
         "a<0xff>b<0xe2><0x82>d", "replaced 2 invalid characters by --byte-subst, the first at byte offset 1"},
        {{"--unicode-subst=<U+%04X>", "-f", "UTF-8", "-t", "CP949"}, "a" + ko_kai + ga_utf8 + smile, 0,
         "a<U+0E01>" + ga_cp949 + "<U+1F600>",
         "replaced 2 characters without a counterpart in CP949 by --unicode-subst, the first at byte offset 1"},
        // The format takes the place of //TRANSLIT, and of --replace, for what it covers.
        {{"--unicode-subst=[%d]", "--replace", "-f", "UTF-8", "-t", "CP949//TRANSLIT"}, "a" + ko_kai + "\xFF", 0,
         "a[3585]?",
         "replaced 1 invalid character with ? and 1 character without a counterpart in CP949 by --unicode-subst, "
         "the first at byte offset 1"},
        // Each format covers only its own: the rest stops, or is omitted with -c.
        {{"--unicode-subst=<U+%04X>", "-f", "UTF-8", "-t", "CP949"}, "a\xFF" "b", 1, "a",
         "cannot convert from UTF-8 to CP949: invalid input at byte offset 1 (FF 62)"},
        {{"-c", "--byte-subst=<%02X>", "-f", "UTF-8", "-t", "CP949"}, "a\xFF" + ko_kai + "b", 1, "a<FF>b",
         "omitted 1 character without a counterpart in CP949, the first at byte offset 2; replaced 1 invalid "
         "character by --byte-subst, the first at byte offset 1"},
        // From code page 949: B0 cannot lead a pair with a space, which is kept.
        {{"--replace", "-f", "CP949", "-t", "UTF-8"}, "A\xB0 B", 0, "A\xEF\xBF\xBD B",
         "replaced 1 invalid character with U+FFFD, the first at byte offset 1"},
        {{"--byte-subst=<%02X>", "-f", "CP949", "-t", "UTF-16LE"}, "A\xB0 B", 0,
         std::string("A\0<\0B\0" "0\0>\0 \0B\0", 14), "replaced 1 invalid character by --byte-subst, the first at byte offset 1"},
        // The substitute as the first output comes after the byte-order mark, and once.
        {{"--replace", "-f", "CP949", "-t", "UTF-16"}, "\xB0 A\xB0 ", 0, utf16(u"\uFEFF\uFFFD A\uFFFD "),
         "replaced 2 invalid characters with U+FFFD, the first at byte offset 0"},
        // A well-formed pair without a mapping has no code point: --byte-subst shows its bytes.
        {{"--byte-subst=<%02X>", "-f", "CP949", "-t", "UTF-8//TRANSLIT"}, "A\xA2\xE8" "B", 0, "A<A2><E8>B",
         "replaced 1 character without a mapping in CP949 by --byte-subst, the first at byte offset 1"},
    };
    for (const auto &c : cases) hangul_cli_test::expect_with_and_without_silent(c);
}

TEST(replace, a_format_that_cannot_be_used_is_a_usage_error_before_any_output) {
    struct format_case {
        const char *locale;
        std::string option;
        std::string why;     // after "hangul-iconv: OPTION 'FORMAT': "
        std::string shown = {};  // the format as the message shows it, if not as given
    };
    const std::string directive = "its directive ends in ";
    const std::string directive_rest = ", not in one of d, i, o, u, x, X (a width or a size from the arguments, or an "
                                       "argument's number, are not taken)";
    const format_case cases[] = {
        {"C", "--byte-subst=<0x>", "it has no directive for the number, such as %02x"},
        {"C", "--byte-subst=<%x %x>", "it has more than one directive (write %% for a percent sign)"},
        {"C", "--byte-subst=<%q>", directive + "'q'" + directive_rest},
        {"C", "--byte-subst=<%*x>", directive + "'*'" + directive_rest},
        {"C", "--byte-subst=<%1$x>", directive + "'$'" + directive_rest},
        {"C", "--byte-subst=<%lx>", directive + "'l'" + directive_rest},
        {"C", "--unicode-subst=<%", "it ends inside its directive"},
        {"C", "--unicode-subst=%65x", "its width is more than 64"},
        {"C", "--unicode-subst=%.99999999999999999999x", "its precision is more than 64"},
        {"C", "--unicode-subst=\xC3\xA9%x", "its text is not in the locale's character set", "\\xC3\\xA9%x"},
        {"C.UTF-8", "--unicode-subst=" + smile + "%x", "its text has U+1F600, which code page 949 lacks"},
    };
    const temporary_folder dir;
    for (const format_case &c : cases) {
        SCOPED_TRACE(c.option);
        const hangul_cli_test::scoped_locale locale(c.locale);
        write_file(dir.path("out"), "old");
        const std::size_t equals = c.option.find('=');
        const std::string shown =
            c.option.substr(0, equals) + " '" + (c.shown.empty() ? c.option.substr(equals + 1) : c.shown) + "'";
        for (const char *to : {"CP949", "UTF-8"}) {
            const auto r = run_command({c.option, "-f", to[0] == 'U' ? "CP949" : "UTF-8", "-t", to, "-o", dir.path("out")}, "A");
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, "hangul-iconv: " + shown + ": " + c.why + "\nTry 'hangul-iconv --help' for more information.\n");
            EXPECT_EQ(read_file(dir.path("out")), "old");
        }
    }
}

}  // namespace
