// The table generator fails the build, naming the invariant, when the pair data breaks one.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"

namespace {

using lines = std::vector<std::string>;

// The pair file's lines as they stand, to be broken one at a time.
lines pair_file_lines() {
    std::ifstream in(HANGUL_PAIR_FILE);
    lines all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

// Replaces the whole line that starts with `code`.
void replace_line(lines &all, const std::string &code, const std::string &with) {
    // The tab makes the match cover the whole code field, and only the first such line is changed.
    for (auto &line : all)
        if (line.rfind(code + "\t", 0) == 0) {
            // An empty `with` leaves a blank line where the pair was; for 0x8145 the generator is
            // then expected to count 17045 records, not 17046.
            line = with;
            return;
        }
    // FAIL returns from this function only, so the test is marked failed but the caller still goes
    // on to run the generator.
    FAIL() << "no line for " << code;
}

struct run_result {
    int status;
    std::string output;  // both streams
};

// Runs the generator on these lines of a pair file.
run_result generate(const lines &pairs) {
    const hangul_test::temporary_folder dir;
    std::string file;
    for (const auto &line : pairs) file += line + "\n";
    hangul_test::write_file(dir.path("pairs.txt"), file);
    const hangul_test::process_result r = hangul_test::run_process(HANGUL_GEN_TABLES, {dir.path("pairs.txt"), dir.path()});
    // The generator prints failures to the error stream, so one joined string serves both the
    // message search and the check for silence.
    return {r.status, r.out + r.err};
}

TEST(gen_tables, accepts_the_published_mapping) {
    const run_result r = generate(pair_file_lines());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "");
}

// One edit may print several messages, since the generator gathers broken invariants before it
// exits: 0x8141 twice also breaks the strict ascent. 0xC741 is ill-formed because a lead byte from
// 0xC7 up needs a trail byte of at least 0xA1, while 0xC9A1 is well-formed but belongs to no
// group. The euro pair is left out of the table anyway, so its loss does not change the record
// count; a separate check of the source reports it and exits at once.
TEST(gen_tables, names_each_broken_invariant) {
    const struct {
        const char *what;
        std::function<void(lines &)> mutate;
        const char *message;
    } cases[] = {
        {"a pair missing", [](lines &l) { replace_line(l, "0x8145", ""); },
         "invariant \"the table holds 17046 records\" broken: 17045 records"},
        {"a code twice", [](lines &l) { replace_line(l, "0x8142", "0x8141\t0xAC03"); },
         "invariant \"no code and no code point occurs twice\" broken: code 0x8141 occurs twice"},
        {"a code point twice", [](lines &l) { replace_line(l, "0x8142", "0x8142\t0xAC02"); },
         "invariant \"no code and no code point occurs twice\" broken: code point U+AC02 occurs twice"},
        {"an ill-formed code", [](lines &l) { replace_line(l, "0xC8FE", "0xC741\t0xD79D"); },
         "invariant \"every code is a well-formed byte pair\" broken: 0xC741 <-> U+D79D"},
        {"a code in a user-defined row", [](lines &l) { replace_line(l, "0xC8FE", "0xC9A1\t0xD79D"); },
         "invariant \"the pairs are code page 949 less the two left-out ones\" broken: 0xC9A1 <-> U+D79D lies outside every group"},
        {"a private-use code point", [](lines &l) { replace_line(l, "0xB0A1", "0xB0A1\t0xE000"); },
         "invariant \"every code point lies in U+00A1..U+FFE6, outside private use, surrogates and U+FFFD\" broken: 0xB0A1 <-> U+E000"},
        {"the replacement character", [](lines &l) { replace_line(l, "0xA1A1", "0xA1A1\t0xFFFD"); },
         "invariant \"every code point lies in U+00A1..U+FFE6, outside private use, surrogates and U+FFFD\" broken: 0xA1A1 <-> U+FFFD"},
        {"two syllables swapped",
         [](lines &l) {
             // Codes and code points stay unique, so the duplicate check passes; the order check
             // sees 0xAC02 at 0x8142 follow 0xAC03 at 0x8141.
             replace_line(l, "0x8141", "0x8141\t0xAC03");
             replace_line(l, "0x8142", "0x8142\t0xAC02");
         },
         "0x8142 <-> U+AC02: code points do not ascend with the codes"},
        {"a Hanja moved", [](lines &l) { replace_line(l, "0xCAA1", "0xCAA1\t0x9FA0"); },
         "0xCAA1 <-> U+9FA0 is a Hanja but no ideograph"},
        {"a symbol changed", [](lines &l) { replace_line(l, "0xA1A4", "0xA1A4\t0x00B8"); },
         "0xA1A4 <-> U+00B7 is missing"},
        {"the euro sign missing", [](lines &l) { replace_line(l, "0xA2E6", ""); },
         "the pair file lacks 0xA2E6 <-> U+20AC"},
        {"a malformed line", [](lines &l) { replace_line(l, "0x8141", "0x8141 AC02"); },
         "expected '0xCODE<TAB>0xCODEPOINT', got '0x8141 AC02'"},
    };
    const lines published = pair_file_lines();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that the edits do not add up.
        lines broken = published;
        c.mutate(broken);
        const run_result r = generate(broken);
        EXPECT_NE(r.status, 0);
        // Searched for, not compared whole, as other failures may surround it and some messages
        // are given only in part.
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

}  // namespace
