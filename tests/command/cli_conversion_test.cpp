// The command converting: standard input and files, error messages and statuses, -c and -s,
// UTF-8 edge cases, streaming across read buffers, and agreement with the system's iconv.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <string>
#include <vector>

#include "expected_run.hpp"
#include "run_command.hpp"
#include "texts.hpp"

namespace {

using hangul_cli_test::process_result;
using hangul_cli_test::ga_cp949;
using hangul_cli_test::ga_utf8;
using hangul_cli_test::read_file;
using hangul_cli_test::run_command;
using hangul_cli_test::temporary_folder;
using hangul_cli_test::write_file;

process_result cp949_to_utf8(const std::string &input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-f", "CP949", "-t", "UTF-8"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_command(args, input);
}

process_result utf8_to_cp949(const std::string &input, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-f", "UTF-8", "-t", "CP949"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_command(args, input);
}

TEST(convert, reads_standard_input_and_writes_standard_output) {
    const auto r = cp949_to_utf8("A" + ga_cp949 + "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "A" + ga_utf8 + "\n");
    EXPECT_EQ(r.err, "");
}

TEST(convert, every_pair_through_the_command) {
    struct pair_case {
        const char *from;
        const char *to;
        std::string input;
        std::string output;
    };
    const pair_case cases[] = {
        {"CP949", "UCS-2LE", "A" + ga_cp949, std::string("A\0\0\xAC", 4)},
        {"CP949", "UCS-2BE", "A" + ga_cp949, std::string("\0A\xAC\0", 4)},
        {"UCS-2BE", "CP949", std::string("\0A\xAC\0", 4), "A" + ga_cp949},
        {"CP949", "UTF-8", "A" + ga_cp949, "A" + ga_utf8},
        {"UTF-8", "CP949", "A" + ga_utf8, "A" + ga_cp949},
    };
    for (const pair_case &c : cases) {
        const auto r = run_command({"-f", c.from, "-t", c.to}, c.input);
        EXPECT_EQ(r.status, 0) << c.from << " -> " << c.to << ": " << r.err;
        EXPECT_EQ(r.out, c.output) << c.from << " -> " << c.to;
    }
}

TEST(convert, reads_files_in_order_and_dash_as_standard_input) {
    const temporary_folder dir;
    write_file(dir.path("one"), "1" + ga_cp949);
    write_file(dir.path("two"), "2");
    const auto r = run_command({"-f", "CP949", "-t", "UTF-8", dir.path("one"), "-", dir.path("two")}, "-");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1" + ga_utf8 + "-2");
}

// Every input begins as a text does, as with iconv(1): two Windows "Unicode" files (UTF-16LE
// with a byte-order mark), or two UTF-8 files with a signature, read each one's mark as a mark,
// in one stream (-j 1) or cut into chunks; an input without a mark is in the machine's order,
// whatever the one before it chose. Output in UTF-16 or UTF-32 begins with one mark.
TEST(convert, each_input_reads_its_own_byte_order_mark) {
    const std::string big(2 * 1024 * 1024, 'A');  // cut into chunks with -j 4
    const bool little = std::endian::native == std::endian::little;
    const std::string unmarked_b16 = little ? std::string("B\0", 2) : std::string("\0B", 2);
    const std::string unmarked_b32 = little ? std::string("B\0\0\0", 4) : std::string("\0\0\0B", 4);
    struct mark_case {
        const char *from, *to;
        std::string first, second, expected;
    };
    const mark_case cases[] = {
        {"UTF-16", "CP949", std::string("\xFF\xFE" "A\0\0\xAC", 6), std::string("\xFE\xFF\xAC\0\0" "B", 6),
         "A" + ga_cp949 + ga_cp949 + "B"},
        {"UTF-32", "CP949", std::string("\xFF\xFE\0\0" "A\0\0\0", 8), std::string("\0\0\xFE\xFF\0\0\0" "B", 8),
         "AB"},
        {"UTF-16", "CP949", std::string("\xFE\xFF\0" "A", 4), unmarked_b16, "AB"},
        {"UTF-16", "CP949", std::string("\xFF\xFE" "A\0", 4), unmarked_b16, "AB"},
        {"UTF-32", "CP949", std::string("\0\0\xFE\xFF\0\0\0" "A", 8), unmarked_b32, "AB"},
        {"UTF-32", "CP949", std::string("\xFF\xFE\0\0" "A\0\0\0", 8), unmarked_b32, "AB"},
        {"UTF-8", "CP949", "\xEF\xBB\xBF" "A", "\xEF\xBB\xBF" "B", "AB"},
        {"UTF-8", "CP949", "\xEF\xBB\xBF" "A", "\xEF\xBB\xBF" + big, "A" + big},
        {"CP949", "UTF-16LE", "A", "B", std::string("A\0B\0", 4)},
        {"CP949", "UTF-16", "A", "B", std::string("\xFF\xFE" "A\0B\0", 6)},
    };
    const temporary_folder dir;
    for (const mark_case &c : cases) {
        write_file(dir.path("first"), c.first);
        write_file(dir.path("second"), c.second);
        for (const char *jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string(c.from) + " to " + c.to + ", -j " + jobs);
            const auto r = run_command({"-j", jobs, "-f", c.from, "-t", c.to, dir.path("first"), dir.path("second")});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out == c.expected) << testing::PrintToString(r.out.substr(0, 16));
        }
    }
}

// Each failure: what stdout keeps (everything converted before it), the message and status 1.
struct failure_case {
    const char *what;
    std::string input;
    std::string kept;
    std::string message;
};

TEST(convert, invalid_and_incomplete_input_name_the_offset_and_keep_the_output_before) {
    const failure_case cases[] = {
        {"ill-formed pair", "AB" + ga_cp949 + "\xC7\x41Z", "AB" + ga_utf8,
         "standard input: cannot convert from CP949 to UTF-8: invalid input at byte offset 4 (C7 41 5A)"},
        {"lead byte at the end", "A" + ga_cp949 + "\xB0", "A" + ga_utf8,
         "standard input: incomplete character at the end of the input, byte offset 3 (B0)"},
    };
    for (const failure_case &c : cases) {
        for (const bool silent : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (silent ? " with -s" : ""));
            const auto r = cp949_to_utf8(c.input, silent ? std::vector<std::string>{"-s"} : std::vector<std::string>{});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, c.kept);
            EXPECT_EQ(r.err, "hangul-iconv: " + c.message + "\n") << "-s hides warnings, never the error that ends the run";
        }
    }
}

TEST(convert, a_failure_names_its_file_and_stops_the_run) {
    const temporary_folder dir;
    write_file(dir.path("good"), "1");
    write_file(dir.path("bad"), "xy\x80\x20");
    write_file(dir.path("after"), "2");
    const auto r = run_command({"-f", "CP949", "-t", "UTF-8", dir.path("good"), dir.path("bad"), dir.path("after")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1xy");
    EXPECT_EQ(r.err, "hangul-iconv: " + dir.path("bad") + ": cannot convert from CP949 to UTF-8: invalid input at byte offset 2 (80 20)\n");
}

// As cat and iconv(1) do: an input that cannot be opened or read is reported, even with -s,
// and the others are still converted; the status is 1.
TEST(convert, unreadable_inputs_are_reported_and_the_others_still_converted) {
    const temporary_folder dir;
    write_file(dir.path("one"), "1");
    write_file(dir.path("two"), ga_cp949);
    for (const char *silent : {"-c", "-s"}) {
        const auto r = run_command(
            {silent, "-f", "CP949", "-t", "UTF-8", dir.path("one"), dir.path("absent"), dir.path(""), dir.path("two")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "1" + ga_utf8);
        EXPECT_EQ(r.err, "hangul-iconv: cannot open " + dir.path("absent") + ": No such file or directory\n"
                         "hangul-iconv: read error on " + dir.path("") + ": Is a directory\n");
    }
}

// A name can hold escape sequences and carriage returns that would rewrite the terminal, or
// direction controls that would reorder the line: every message shows what the locale cannot
// print, and those controls, as \xHH. Other characters of the locale stay as they are.
TEST(messages, show_the_non_printable_bytes_of_names_as_hex) {
    const temporary_folder dir;
    struct message_case {
        const char *locale;
        std::vector<std::string> args;
        std::string message;
    };
    const std::string absent = dir.path("\x1B[31mRED\x1B[0m\rfake");
    const std::string shown = dir.path("\\x1B[31mRED\\x1B[0m\\x0Dfake");
    const message_case cases[] = {
        {"C", {"-f", "CP949", "-t", "UTF-8", absent}, "cannot open " + shown + ": No such file or directory"},
        {"C", {"-f", "CP949", "-t", "UTF-8", "-o", absent + "/out"},
         "cannot create a temporary file in " + shown + " for " + shown + "/out: No such file or directory"},
        {"C", {"-f", "\x1B]0;title\a", "-t", "UTF-8"},
         "conversion from \"\\x1B]0;title\\x07\" to \"UTF-8\" is not supported: unknown encoding "
         "\"\\x1B]0;title\\x07\"\nTry 'hangul-iconv -l' for the supported conversions."},
        {"C", {"-f", "CP949", "-t", "UTF-8", "--\x1B[2J"},
         "unknown option --\\x1B[2J\nTry 'hangul-iconv --help' for more information."},
        {"C.UTF-8", {"-f", "CP949", "-t", "UTF-8", dir.path(ga_utf8 + "\x7F")},
         "cannot open " + dir.path(ga_utf8 + "\\x7F") + ": No such file or directory"},
        {"C", {"-f", "CP949", "-t", "UTF-8", dir.path(ga_utf8)},
         "cannot open " + dir.path("\\xEA\\xB0\\x80") + ": No such file or directory"},
        // Characters that reorder the line around them: right-to-left override, first-strong
        // isolate, pop directional isolate, right-to-left mark.
        {"C.UTF-8", {"-f", "CP949", "-t", "UTF-8", dir.path("a\u202Etxt.exe\u2068b\u2069\u200Fc")},
         "cannot open " + dir.path("a\\xE2\\x80\\xAEtxt.exe\\xE2\\x81\\xA8b\\xE2\\x81\\xA9\\xE2\\x80\\x8Fc") +
             ": No such file or directory"},
    };
    for (const message_case &c : cases) {
        const hangul_cli_test::scoped_locale locale(c.locale);
        const auto r = run_command(c.args);
        EXPECT_EQ(r.err, "hangul-iconv: " + c.message + "\n");
    }
}

TEST(convert, a_module_folder_without_the_module_is_reported_with_status_1) {
    const temporary_folder dir;
    setenv("HANGUL_ICONV_MODULE_DIR", dir.path("").c_str(), 1);
    const auto r = cp949_to_utf8("A");
    unsetenv("HANGUL_ICONV_MODULE_DIR");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hangul-iconv: module " + dir.path("hangul-decoder-big.so") + ": No such file or directory\n");
}

// -c skips what the source encoding cannot hold: one lead byte in CP949 (an ASCII trail byte is
// read again), one unit in UCS-2, the longest valid prefix in UTF-8.
TEST(omit_invalid, skips_one_invalid_character_of_the_source_and_exits_with_1) {
    struct omit_case {
        const char *from;
        const char *to;
        std::string input;
        std::string output;
        const char *message;
    };
    const omit_case cases[] = {
        {"CP949", "UTF-8", "\xC7\x41" + ga_cp949 + "\x81\x20!", "A" + ga_utf8 + " !",
         "omitted 2 invalid characters, the first at byte offset 0"},
        {"UCS-2BE", "CP949", std::string("\xD8\x00\x00\x41\xFF\xFF\x00\x42", 8), "AB",
         "omitted 1 invalid character and 1 character without a counterpart in CP949, the first at byte offset 0"},
        {"UTF-8", "CP949", "x\xE1\x80" "A\xC0\xAF" "B\xEF\xBF\xBF" "C\xE2\x82\xAC", "xABC",
         "omitted 3 invalid characters and 2 characters without a counterpart in CP949, the first at byte offset 1"},
    };
    for (const omit_case &c : cases) {
        SCOPED_TRACE(c.from);
        const auto r = run_command({"-f", c.from, "-t", c.to, "-c"}, c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.output);
        EXPECT_EQ(r.err, std::string("hangul-iconv: standard input: ") + c.message + "\n");
        const auto silent = run_command({"-f", c.from, "-t", c.to, "-c", "-s"}, c.input);
        EXPECT_EQ(silent.status, 1);
        EXPECT_EQ(silent.out, c.output);
        EXPECT_EQ(silent.err, "");
    }
}

TEST(omit_invalid, valid_input_still_exits_with_0_and_incomplete_end_still_fails) {
    auto r = cp949_to_utf8(ga_cp949, {"-c"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    r = cp949_to_utf8("\x80 " + ga_cp949 + "\xB0", {"-c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, " " + ga_utf8);
    EXPECT_EQ(r.err,
              "hangul-iconv: standard input: omitted 1 invalid character, the first at byte offset 0\n"
              "hangul-iconv: standard input: incomplete character at the end of the input, byte offset 4 (B0)\n");
}

// UTF-8 input, every kind of fault, each after a valid character so the offset is 1.
TEST(utf8_input, edge_cases) {
    struct utf8_case {
        const char *what;
        std::string input;
        int status;
        std::string output;
        std::string message;  // after "hangul-iconv: standard input: "
    };
    const std::string lacks = "cannot convert from UTF-8 to CP949: ";
    const std::string invalid = lacks + "invalid input at byte offset 1 ";
    const std::string go_on = "\nTry '-t CP949//TRANSLIT' to write ? in their place, or '-c' to leave them out.";
    std::vector<utf8_case> cases = {
        {"overlong two-byte", "A\xC0\x80", 1, "A", invalid + "(C0 80)"},
        {"overlong three-byte", "A\xE0\x80\xAF", 1, "A", invalid + "(E0 80 AF)"},
        {"overlong four-byte", "A\xF0\x80\x80\xAF", 1, "A", invalid + "(F0 80 80 AF)"},
        {"encoded surrogate", "A\xED\xA0\x80", 1, "A", invalid + "(ED A0 80)"},
        {"lone continuation", "A\x80" "B", 1, "A", invalid + "(80 42)"},
        {"truncated at the end", "A\xE1\x80", 1, "A",
         "incomplete character at the end of the input, byte offset 1 (E1 80)"},
        // Characters without a counterpart in code page 949 stop a conversion to a plain name.
        {"U+FFFF", "A\xEF\xBF\xBF", 1, "A", lacks + "U+FFFF at byte offset 1 has no counterpart in CP949" + go_on},
        {"U+FFFE", "A\xEF\xBF\xBE", 1, "A", lacks + "U+FFFE at byte offset 1 has no counterpart in CP949" + go_on},
        {"four-byte character", "A\xF0\x9F\x98\x80" "B", 1, "A", lacks + "U+1F600 at byte offset 1 has no counterpart in CP949" + go_on},
        {"U+FFFD", "A\xEF\xBF\xBD", 1, "A", lacks + "U+FFFD at byte offset 1 has no counterpart in CP949" + go_on},
        {"a signature at the start is dropped", "\xEF\xBB\xBF" "A", 0, "A", ""},
    };
    for (int byte : {0xC0, 0xC1, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF}) {
        char shown[8];
        std::snprintf(shown, sizeof shown, "(%02X 42)", byte);
        cases.push_back({"byte that never appears", std::string("A") + static_cast<char>(byte) + "B", 1, "A", invalid + shown});
    }
    for (const utf8_case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = utf8_to_cp949(c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.output);
        EXPECT_EQ(r.err, c.message.empty() ? "" : "hangul-iconv: standard input: " + c.message + "\n");
    }
}

// A character that the target lacks, in either direction: a plain target stops on it and says
// what and where; //TRANSLIT substitutes (status 0), //IGNORE and -c leave it out (status 1),
// each with one warning per input that counts what happened, which -s silences.
TEST(no_counterpart, stops_substitutes_or_omits_and_says_so) {
    const std::string euro = "\xE2\x82\xAC", e_acute = "\xC3\xA9", men = "\xE4\xBB\xAC", smile = "\xF0\x9F\x98\x80";
    const hangul_cli_test::expected_run cases[] = {
        {{"-f", "UTF-8", "-t", "CP949"}, "letter " + euro, 1, "letter ",
         "cannot convert from UTF-8 to CP949: U+20AC at byte offset 7 has no counterpart in CP949\n"
         "Try '-t CP949//TRANSLIT' to write ? in their place, or '-c' to leave them out."},
        {{"-f", "CP949", "-t", "utf-8"}, "AB\xA2\xE6", 1, "AB",
         "cannot convert from CP949 to utf-8: A2 E6 at byte offset 2 has no mapping in CP949\n"
         "Try '-t utf-8//TRANSLIT' to write U+FFFD in their place, or '-c' to leave them out."},
        {{"-f", "UTF-8", "-t", "CP949//TRANSLIT"}, "A" + euro + e_acute + men + smile + "B", 0, "A????B",
         "replaced 4 characters without a counterpart in CP949 with ?"},
        {{"-f", "CP949", "-t", "utf-16le//translit"}, "A\xA2\xE6", 0, std::string("A\0\xFD\xFF", 4),
         "replaced 1 character without a mapping in CP949 with U+FFFD"},
        {{"-f", "UTF-8", "-t", "CP949//IGNORE"}, "A" + euro + "\x80" + ga_utf8, 1, "A" + ga_cp949,
         "omitted 1 invalid character and 1 character without a counterpart in CP949, the first at byte offset 1"},
        {{"-c", "-f", "UTF-8", "-t", "CP949"}, "A" + euro + "\x80" + ga_utf8, 1, "A" + ga_cp949,
         "omitted 1 invalid character and 1 character without a counterpart in CP949, the first at byte offset 1"},
        {{"-f", "UTF-8", "-t", "CP949//TRANSLIT//IGNORE"}, "A" + euro + "\x80" + men + "B", 1, "A??B",
         "omitted 1 invalid character, the first at byte offset 4; replaced 2 characters without a counterpart "
         "in CP949 with ?"},
        {{"-c", "-f", "CP949", "-t", "UTF-8//TRANSLIT"}, "\xA2\xE6\xC7\x41\xA2\xE7", 1,
         "\xEF\xBF\xBD" "A\xEF\xBF\xBD", "omitted 1 invalid character, the first at byte offset 2; replaced 2 "
         "characters without a mapping in CP949 with U+FFFD"},
    };
    for (const auto &c : cases) hangul_cli_test::expect_with_and_without_silent(c);
}

// Files several read buffers long whose characters straddle every buffer boundary: a one-byte
// start puts every boundary inside a two-byte CP949 character, and with three-byte UTF-8
// characters the boundaries fall on each position within one in turn.
TEST(streaming, characters_split_across_reads_are_carried_over) {
    const std::size_t buffer = HANGUL_ICONV_READ_BUFFER_SIZE;
    std::string cp949 = "A";
    std::string utf8 = "A";
    while (cp949.size() < 4 * buffer + 7) {
        cp949 += ga_cp949;
        utf8 += ga_utf8;
    }
    const temporary_folder dir;
    write_file(dir.path("cp949"), cp949);
    write_file(dir.path("utf8"), utf8);
    auto r = run_command({"-f", "CP949", "-t", "UTF-8", dir.path("cp949")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == utf8) << "CP949 -> UTF-8 output differs";
    r = run_command({"-f", "UTF-8", "-t", "CP949", dir.path("utf8")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == cp949) << "UTF-8 -> CP949 output differs";

    // An error far into the file is reported at its offset in the file, after all before it.
    write_file(dir.path("bad"), cp949 + "\xFF\x41");
    r = run_command({"-f", "CP949", "-t", "UTF-8", dir.path("bad")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out == utf8);
    EXPECT_EQ(r.err, "hangul-iconv: " + dir.path("bad") + ": cannot convert from CP949 to UTF-8: invalid input at byte offset " +
                         std::to_string(cp949.size()) + " (FF 41)\n");
}

// The bytes shown from an invalid character on are the same however the input arrives: when
// the character ends a read (a buffer boundary in a file, a short read from a pipe), the
// command reads on to show them.
TEST(streaming, an_invalid_character_at_the_end_of_a_read_shows_the_bytes_after_it) {
    const std::string message = ": cannot convert from CP949 to UTF-8: invalid input at byte offset ";
    const temporary_folder dir;
    const std::string head(HANGUL_ICONV_READ_BUFFER_SIZE - 2, 'A');
    write_file(dir.path("bad"), head + "\x81\xFF\xC7\x80");
    auto r = run_command({"-f", "CP949", "-t", "UTF-8", dir.path("bad")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hangul-iconv: " + dir.path("bad") + message + std::to_string(head.size()) + " (81 FF C7 80)\n");
}

// The system's iconv, where there is one, gives the same bytes for the bundled sample, whose
// characters both tables map alike.
TEST(system_iconv, agrees_on_the_sample_both_ways) {
    if (access("/usr/bin/iconv", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/iconv";
    const temporary_folder dir;
    const std::string sample = HANGUL_ICONV_SAMPLE;
    const std::string system_utf8 = dir.path("system.utf8");
    ASSERT_EQ(std::system(("/usr/bin/iconv -f CP949 -t UTF-8 " + sample + " > " + system_utf8).c_str()), 0);
    const auto decoded = run_command({"-f", "CP949", "-t", "UTF-8", sample});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, read_file(system_utf8));
    const auto encoded = run_command({"-f", "UTF-8", "-t", "CP949", system_utf8});
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(encoded.out, read_file(sample));
}

}  // namespace
