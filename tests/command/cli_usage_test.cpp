// The command's options, help, version, list and usage errors: exact output and exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_command.hpp"

namespace {

using hangul_cli_test::run_command;

// A search backwards that starts at position 0 can match only there, so a result of 0 means that
// the output begins with the usage line. The other texts may stand anywhere and in any order.
TEST(usage, help_goes_to_standard_output_with_status_0) {
    const auto r = run_command({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: hangul-iconv [-f FROM] [-t TO] [-c] [--replace] [-s] [-j N] [-o OUTPUT] [FILE...]\n", 0), 0u) << r.out;
    // The characters around a text narrow what it can match. The line feed after FORMAT makes the
    // option end its line, and the spaces around 0, 1 and 2 keep a digit inside some other word or
    // number from passing for an exit status.
    for (const char *text : {"-f,", "-t,", "-c ", "--replace ", "--byte-subst=FORMAT\n", "--unicode-subst=FORMAT\n",
                             "-s,", "-j,", "-o,", "-l,", "--help", "--version", "CP949",
                             "UHC", "WINDOWS-949", "MS949", "UCS-2LE", "UCS-2BE", "UTF-8", "UTF8", "Exit status:",
                             "  0  ", "  1  ", "  2  "}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(r.err, "");
}

// HANGUL_ICONV_VERSION has to be a string literal, because it is joined with its neighbours when
// the test is compiled.
TEST(usage, version_is_the_project_version) {
    const auto r = run_command({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hangul-iconv " HANGUL_ICONV_VERSION "\n");
}

// What help, version and list could not write is a write error, as in a conversion: a list
// saved to a full disk is not a success.
TEST(usage, printing_to_a_full_device_is_a_write_error) {
    // Linux's /dev/full refuses every write with ENOSPC, whose text closes the expected message.
    // The status is 1, not the 2 of a usage error, since the arguments themselves were right.
    for (const char *option : {"--help", "--version", "-l"}) {
        const auto r = run_command({option}, "", hangul_cli_test::stdout_target::file("/dev/full"));
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err, "hangul-iconv: write error on standard output: No space left on device\n") << option;
    }
}

// The whole text is compared, so a new encoding, a new alias or another order has to be entered
// here too. CP949 is one side of every pair: the nine other encodings, each in both directions,
// give the 18 conversions.
TEST(usage, list_shows_every_encoding_with_its_aliases_and_every_pair) {
    for (const char *option : {"-l", "--list"}) {
        const auto r = run_command({option});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out,
                  "Encodings (canonical name, then aliases):\n"
                  "  CP949 UHC WINDOWS-949 MS949\n"
                  "  UTF-8 UTF8\n"
                  "  UTF-16 UTF16\n"
                  "  UTF-16LE UTF16LE\n"
                  "  UTF-16BE UTF16BE\n"
                  "  UTF-32 UTF32\n"
                  "  UTF-32LE UTF32LE UCS-4LE WCHAR_T\n"
                  "  UTF-32BE UTF32BE UCS-4BE UCS-4 UCS4\n"
                  "  UCS-2LE UNICODELITTLE UCS-2 UCS2\n"
                  "  UCS-2BE UNICODEBIG\n"
                  "Conversions (FROM -> TO):\n"
                  "  CP949 -> UTF-8\n"
                  "  UTF-8 -> CP949\n"
                  "  CP949 -> UTF-16\n"
                  "  UTF-16 -> CP949\n"
                  "  CP949 -> UTF-16LE\n"
                  "  UTF-16LE -> CP949\n"
                  "  CP949 -> UTF-16BE\n"
                  "  UTF-16BE -> CP949\n"
                  "  CP949 -> UTF-32\n"
                  "  UTF-32 -> CP949\n"
                  "  CP949 -> UTF-32LE\n"
                  "  UTF-32LE -> CP949\n"
                  "  CP949 -> UTF-32BE\n"
                  "  UTF-32BE -> CP949\n"
                  "  CP949 -> UCS-2LE\n"
                  "  UCS-2LE -> CP949\n"
                  "  CP949 -> UCS-2BE\n"
                  "  UCS-2BE -> CP949\n");
    }
}

// One run covers a value after an equals sign, a value as the next argument, an alias (UHC) and a
// name in lower case (utf8). The CP949 pair B0 A1 is U+AC00, which UTF-8 writes as EA B0 80.
TEST(usage, long_options_are_the_short_ones) {
    const auto r = run_command({"--from-code=UHC", "--to-code", "utf8", "--silent"}, "\xB0\xA1");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\xEA\xB0\x80");
}

// The message is only the part between the command's name and the closing hint, so that two tests
// with different hints can share this type.
struct usage_case {
    std::vector<std::string> args;
    const char *message;
};

TEST(usage, errors_exit_with_2_and_say_what_is_wrong) {
    // The numbers of jobs lie just outside the range at both ends, 0 and 4097, or are no plain
    // number at all. The message says -j or -o even where the long option was given, but quotes
    // the value as it was typed. An option that needs an argument fails when it is the last word.
    const usage_case cases[] = {
        {{"-f", "CP949", "-t", "UTF-8", "-o", ""}, "-o needs the name of the output file, not an empty one"},
        {{"-f", "CP949", "-t", "UTF-8", "--output="}, "-o needs the name of the output file, not an empty one"},
        {{"-f", "CP949", "-t", "UTF-8", "-x"}, "unknown option -x"},
        {{"-f", "CP949", "-t", "UTF-8", "--fast"}, "unknown option --fast"},
        {{"-f", "CP949", "-t"}, "option -t needs an argument"},
        {{"-f", "CP949", "-t", "UTF-8", "-o"}, "option -o needs an argument"},
        {{"-f", "CP949", "-t", "UTF-8", "-j"}, "option -j needs an argument"},
        {{"-f", "CP949", "-t", "UTF-8", "-j", "0"}, "-j needs a number of jobs from 1 to 4096, not '0'"},
        {{"-f", "CP949", "-t", "UTF-8", "-j", "4x"}, "-j needs a number of jobs from 1 to 4096, not '4x'"},
        {{"-f", "CP949", "-t", "UTF-8", "--jobs=-2"}, "-j needs a number of jobs from 1 to 4096, not '-2'"},
        {{"-f", "CP949", "-t", "UTF-8", "-j", "4097"}, "-j needs a number of jobs from 1 to 4096, not '4097'"},
    };
    // Standard error must be the message and the hint and nothing more, and standard output must
    // stay empty, so a usage error never mixes with converted text.
    for (const usage_case &c : cases) {
        const auto r = run_command(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err, std::string("hangul-iconv: ") + c.message + "\nTry 'hangul-iconv --help' for more information.\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(usage, unsupported_pair_names_both_encodings_and_exits_with_2) {
    // In the first case both names are known and only the pair is missing, so no unknown encoding
    // is named. In the others the reason names the one at fault, whether it is the source or the
    // target. Names are quoted as typed: cp949 stays in lower case.
    const usage_case cases[] = {
        {{"-f", "UTF-16", "-t", "UTF-8"}, "conversion from \"UTF-16\" to \"UTF-8\" is not supported"},
        {{"-f", "EUC-KR", "-t", "UTF-8"},
         "conversion from \"EUC-KR\" to \"UTF-8\" is not supported: unknown encoding \"EUC-KR\""},
        {{"-f", "cp949", "-t", "latin1"},
         "conversion from \"cp949\" to \"latin1\" is not supported: unknown encoding \"latin1\""},
    };
    // The input is one valid letter, so an output that is not empty would show that a conversion
    // had begun. The hint here points to -l, the list of pairs, and not to --help.
    for (const usage_case &c : cases) {
        const auto r = run_command(c.args, "A");
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err, std::string("hangul-iconv: ") + c.message + "\nTry 'hangul-iconv -l' for the supported conversions.\n");
        EXPECT_EQ(r.out, "");
    }
}

// As iconv(1): -f or -t left out, or given only suffixes, means the locale's character set,
// which the C locale names ANSI_X3.4-1968, an encoding that no conversion here serves.
TEST(usage, a_missing_encoding_is_the_locales_character_set) {
    // Unlike in usage_case, the message here is all of standard error, hint included, and is empty
    // for a run that says nothing.
    struct locale_case {
        const char *locale;
        std::vector<std::string> args;
        std::string input, output;
        int status;
        std::string message;
    };
    // Under C.UTF-8 a missing -t means UTF-8, so A B0 A1 becomes A EA B0 80, and a missing -f
    // reads the same bytes back. With both missing the pair is UTF-8 to UTF-8, which is refused. A
    // suffix alone is added to the locale's name, as ANSI_X3.4-1968//TRANSLIT in the last message
    // shows.
    const locale_case cases[] = {
        {"C.UTF-8", {"-f", "CP949"}, "A\xB0\xA1", "A\xEA\xB0\x80", 0, ""},
        {"C.UTF-8", {"-t", "CP949"}, "A\xEA\xB0\x80", "A\xB0\xA1", 0, ""},
        // B0 cannot lead a pair with a space: -c and //IGNORE omit it.
        {"C.UTF-8", {"-s", "-f", "CP949", "-t", "//IGNORE"}, "A\xB0 B", "A B", 1, ""},
        {"C.UTF-8", {"-f", "CP949", "-t", "//TRANSLIT"}, "A\xB0\xA1", "A\xEA\xB0\x80", 0, ""},
        {"C.UTF-8", {}, "A", "", 2,
         "hangul-iconv: conversion from \"UTF-8\" to \"UTF-8\" is not supported\n"
         "Try 'hangul-iconv -l' for the supported conversions.\n"},
        {"C", {"-f", "CP949"}, "A", "", 2,
         "hangul-iconv: conversion from \"CP949\" to \"ANSI_X3.4-1968\" is not supported: unknown encoding "
         "\"ANSI_X3.4-1968\"\nTry 'hangul-iconv -l' for the supported conversions.\n"},
        {"C", {"-f", "CP949", "-t", "//TRANSLIT"}, "A", "", 2,
         "hangul-iconv: conversion from \"CP949\" to \"ANSI_X3.4-1968//TRANSLIT\" is not supported: unknown "
         "encoding \"ANSI_X3.4-1968//TRANSLIT\"\nTry 'hangul-iconv -l' for the supported conversions.\n"},
    };
    for (const locale_case &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + testing::PrintToString(c.args));
        // This must stand before the run, because the command takes LC_ALL from the test's
        // environment when it starts. The end of each turn of the loop puts the C locale back.
        const hangul_cli_test::scoped_locale locale(c.locale);
        const auto r = run_command(c.args, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.output);
        EXPECT_EQ(r.err, c.message);
    }
}

}  // namespace
