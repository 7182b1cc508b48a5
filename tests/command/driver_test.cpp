// The command's run as a call (run_conversion), as another front end drives it: what each run
// reports reaches the caller's diagnostics, kind by kind with the offset and the system's error,
// never standard error; the outcome says how the run ended; OUTPUT is replaced only when the
// outcome says so.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "driver.hpp"
#include "run_command.hpp"
#include "texts.hpp"

namespace {

using namespace hangul_iconv_cli;
using hangul_cli_test::ga_cp949;
using hangul_cli_test::ga_utf8;
using hangul_cli_test::read_file;
using hangul_cli_test::temporary_folder;
using hangul_cli_test::write_file;
using ending = conversion_outcome::ending;
using kind = diagnostic::kind;

// Keeps a copy of each diagnostic in the order of the reports, since the test compares them with
// the expected ones index by index.
class recorded_diagnostics final : public diagnostics {
public:
    void report(const diagnostic &d) override { seen.push_back(d); }
    std::vector<diagnostic> seen;
};

// Standard error sent to a file for a scope, to show that nothing was written there.
class captured_standard_error {
public:
    // The old descriptor 2 is duplicated before it is replaced, as nothing else could bring it
    // back. Once dup2 has made 2 refer to the file, the descriptor from open is no longer needed.
    // O_TRUNC empties the file, so runs that share a path do not see each other's text.
    explicit captured_standard_error(const std::string &path)
        : path_(path), saved_(dup(2)) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    // Puts standard error back even when the scope is left before text() was called, for example
    // by an exception.
    ~captured_standard_error() { restore(); }
    // Ends the capture as well as reading it: what is written after this call goes to the real
    // standard error.
    std::string text() {
        restore();
        return read_file(path_);
    }

private:
    void restore() {
        // A negative value means that there is nothing to put back, so the destructor does nothing
        // after text() has already restored.
        if (saved_ < 0) return;
        // The flush comes while descriptor 2 is still the file. After dup2, text left in the
        // buffer would go to the real standard error and the capture would miss it.
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_;
};

// The error number is 0 where no call of the system failed. The message's wording is not compared,
// only that there is one.
struct expected_diagnostic {
    kind what;
    std::optional<std::uint64_t> offset;
    int error_number;
};

struct run_case {
    const char *name;
    std::string from, to;
    std::vector<std::string> inputs;  // names in the test's folder; "absent" does not exist
    bool omit_invalid;
    ending how;
    int exit_status;
    std::vector<expected_diagnostic> said;
    std::optional<std::string> output;  // OUTPUT's content afterwards; none: as it was
    // The defaults let the cases that replace nothing leave these two out.
    bool replace = false;
    std::optional<std::string> byte_subst = {};
};

TEST(run_conversion, reports_to_the_caller_and_replaces_output_only_on_success) {
    // The offset is one byte for A plus three for the syllable. The literal is split before 0
    // because a hexadecimal escape takes every hexadecimal digit that follows, and FF0 would not
    // fit in a char.
    const std::string bad = "A" + ga_utf8 + "\xFF" "0";  // a byte of no UTF-8 character at offset 4
    const std::string lacking = "A\xE0\xB8\x81";             // a Thai letter, which code page 949 lacks
    // Omitting ends with exit_failed while replacing ends with exit_ok, though both are told by
    // the same kind of diagnostic, which has no offset. A stop does give the offset, 4 for the bad
    // byte. With one input absent, the readable one beside it does not get OUTPUT replaced either.
    const run_case cases[] = {
        {"valid", "CP949", "UTF-8", {"ga"}, false, ending::converted, exit_ok, {}, ga_utf8},
        {"two inputs", "CP949", "UTF-8", {"ga", "ga"}, false, ending::converted, exit_ok, {}, ga_utf8 + ga_utf8},
        {"invalid", "UTF-8", "CP949", {"bad"}, false, ending::stopped, exit_failed, {{kind::invalid_input, 4, 0}},
         std::nullopt},
        {"invalid omitted", "UTF-8", "CP949", {"bad"}, true, ending::converted_omitting, exit_failed,
         {{kind::omitted_or_replaced, std::nullopt, 0}}, "A" + ga_cp949 + "0"},
        {"invalid omitted by the suffix", "UTF-8", "CP949//IGNORE", {"bad"}, false, ending::converted_omitting,
         exit_failed, {{kind::omitted_or_replaced, std::nullopt, 0}}, "A" + ga_cp949 + "0"},
        {"no counterpart", "UTF-8", "CP949", {"lacking"}, false, ending::stopped, exit_failed,
         {{kind::no_counterpart, 1, 0}}, std::nullopt},
        {"no counterpart replaced", "UTF-8", "CP949//TRANSLIT", {"lacking"}, false, ending::converted, exit_ok,
         {{kind::omitted_or_replaced, std::nullopt, 0}}, "A?"},
        {"incomplete", "CP949", "UTF-8", {"cut"}, false, ending::stopped, exit_failed,
         {{kind::incomplete_input, 1, 0}}, std::nullopt},
        {"an input missing", "CP949", "UTF-8", {"absent", "ga"}, false, ending::inputs_failed, exit_failed,
         {{kind::input_failed, std::nullopt, ENOENT}}, std::nullopt},
        {"unknown encoding", "CP949", "NO-SUCH", {"ga"}, false, ending::unknown_conversion, exit_usage,
         {{kind::unknown_conversion, std::nullopt, EINVAL}}, std::nullopt},
        {"invalid replaced", "UTF-8", "CP949", {"bad"}, false, ending::converted, exit_ok,
         {{kind::omitted_or_replaced, std::nullopt, 0}}, "A" + ga_cp949 + "?0", true},
        {"a format that cannot be used", "UTF-8", "CP949", {"bad"}, false, ending::bad_format, exit_usage,
         {{kind::bad_format, std::nullopt, 0}}, std::nullopt, false, "<%q>"},
    };
    const temporary_folder dir;
    write_file(dir.path("ga"), ga_cp949);
    write_file(dir.path("bad"), bad);
    write_file(dir.path("lacking"), lacking);
    // B0 leads a pair whose second byte never comes, so the input is incomplete from offset 1.
    write_file(dir.path("cut"), "A\xB0");
    for (const run_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so that the output of an earlier case cannot pass for this
        // one's.
        write_file(dir.path("out"), "precious");
        conversion_request request;
        request.from = c.from;
        request.to = c.to;
        request.output = dir.path("out");
        request.omit_invalid = c.omit_invalid;
        request.replace = c.replace;
        request.byte_subst = c.byte_subst;
        for (const std::string &input : c.inputs) request.inputs.push_back(dir.path(input));
        recorded_diagnostics report;
        captured_standard_error standard_error(dir.path("stderr"));
        const conversion_outcome outcome = run_conversion(request, report);
        // Read straight after the run, which also gives standard error back before the other
        // checks.
        EXPECT_EQ(standard_error.text(), "");
        EXPECT_EQ(outcome.how, c.how);
        EXPECT_EQ(outcome.exit_status(), c.exit_status);
        // An assertion that ends the test, because the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(report.seen.size(), c.said.size());
        for (std::size_t i = 0; i < c.said.size(); ++i) {
            EXPECT_EQ(report.seen[i].what, c.said[i].what) << report.seen[i].message;
            EXPECT_EQ(report.seen[i].offset, c.said[i].offset) << report.seen[i].message;
            EXPECT_EQ(report.seen[i].error_number, c.said[i].error_number) << report.seen[i].message;
            EXPECT_NE(report.seen[i].message, "");
        }
        // A case without an expected output must find the old content untouched.
        EXPECT_EQ(read_file(dir.path("out")), c.output.value_or("precious"));
    }
}

}  // namespace
