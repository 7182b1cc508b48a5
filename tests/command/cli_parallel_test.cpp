// Whole files in parallel chunks: for a table of valid and invalid inputs in every source
// encoding, chunked conversion with tiny chunks (so that chunks end at nearly every place the
// rules allow), several workers, few chunks in flight and short searches for a chunk's end
// gives exactly what one stream over the whole file gives, read in any size of pieces: the
// output, the failure, its offset and bytes, and the omitted count. Then the same through the
// command itself on a file large enough to be cut, -j 1 against -j 4.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "convert.hpp"
#include "parallel.hpp"
#include "run_command.hpp"
#include "texts.hpp"

namespace {

using namespace hangul_iconv_cli;
using hangul_cli_test::ga_utf8;
using hangul_cli_test::run_command;
using hangul_cli_test::temporary_folder;
using hangul_cli_test::write_file;

// Delivers a string in pieces of at most `piece` bytes.
class string_source final : public byte_source {
public:
    string_source(const std::string &text, std::size_t piece) : text_(text), piece_(piece) {}
    ssize_t read(char *data, std::size_t size) override {
        const std::size_t n = std::min({size, piece_, text_.size() - at_});
        std::memcpy(data, text_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }

private:
    const std::string &text_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

class string_sink final : public byte_sink {
public:
    bool write(const char *data, std::size_t size) override {
        text.append(data, size);
        return true;
    }
    std::string text;
};

// Everything a conversion of a whole input reports, as one comparable line.
std::string summary(const range_result &r, const std::string &output) {
    std::string bytes;
    for (const char c : r.bytes) bytes += std::to_string(static_cast<unsigned char>(c)) + " ";
    return "status " + std::to_string(r.what) + " at " + std::to_string(r.offset) + " [" + bytes + "] errno " +
           std::to_string(r.error_number) + ", omitted " + std::to_string(r.omitted) + " first at " +
           std::to_string(r.first_omitted_offset) + ", output size " + std::to_string(output.size()) +
           ", output " + testing::PrintToString(output);
}

struct conversion_case {
    const char *from;
    const char *to;
    std::string input;
};

std::string times(const std::string &s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
}

const std::string ga = "\xB0\xA1", ext = "\x81\x41", udc = "\xC9\xA1", space3000 = "\xA1\xA1";

const conversion_case cases[] = {
    // Code page 949: trail bytes below 0x80 are places to cut, lead bytes never are.
    {"CP949", "UTF-8", ""},
    {"CP949", "UTF-8", times("A" + ga + ext + " " + udc + space3000 + "xyz\n", 4)},
    {"CP949", "UCS-2LE", times(ga + ext + "\x81\x61" + ga + "~", 5)},
    {"CP949", "UTF-8", times(ga, 12) + "A" + times(ga, 12)},  // long stretches without a cut
    {"CP949", "UTF-8", "A" + ga + " \x81\x20" + ga + " tail"},  // ill-formed pair, trail below 0x41
    {"CP949", "UCS-2BE", times(ga + "a", 6) + "\xC7\x41" + times("b" + ga, 6)},  // trail 0x41 refused
    {"CP949", "UTF-8", "\x81\x20\xFF\x41\xC7\x41" + ga + "\x80" + "\x80\x41" + times(ga + " ", 3)},
    {"CP949", "UTF-8", times("a" + ga, 8) + "\xB0"},  // a lead byte at the end
    {"CP949", "UCS-2LE", times("ab", 9) + "\xFE"},
    // UCS-2: every even offset.
    {"UCS-2BE", "CP949", std::string("\x00" "A\xAC\x00\x00 \x30\x00\xF7\x00", 10)},
    {"UCS-2BE", "CP949", std::string("\x00" "A\xAC\x00\xD8\x00\x00" "B\xDC\x00\xFF\xFE\x00" "C", 15)},
    {"UCS-2BE", "CP949", std::string("\x00" "A\xAC\x00\x00" "B\xAC", 7)},  // an odd byte at the end
    // UTF-8: before every byte that is not a continuation byte.
    {"UTF-8", "CP949", times("A" + ga_utf8 + " \xC2\xB7\xE3\x80\x80", 4)},
    {"UTF-8", "CP949", ga_utf8 + "\xEA\xB0" "A" + ga_utf8},       // cut short, then ASCII
    {"UTF-8", "CP949", ga_utf8 + "\xEA\xB0" + ga_utf8 + "\xEA"},  // cut short, then a lead
    {"UTF-8", "CP949", "A\x80" "B\xBF\xC0\xAF" + ga_utf8 + "\xED\xA0\x80" "C"},
    {"UTF-8", "CP949", "A\xF0\x9F\x98\x80" "B\xF0\x9F\x98" "C\xF4\x90\x80\x80"},
    {"UTF-8", "CP949", times(ga_utf8, 5) + "\xEA\xB0"},  // cut short at the end
};

class temporary_file {
public:
    explicit temporary_file(const std::string &content) {
        write_file(dir_.path("input"), content);
        fd_ = open(dir_.path("input").c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~temporary_file() { close(fd_); }
    int fd() const { return fd_; }

private:
    temporary_folder dir_;
    int fd_;
};

TEST(chunks, give_what_one_stream_gives_for_every_input) {
    for (const conversion_case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ", input " + testing::PrintToString(c.input));
        const std::optional<cut_rule> rule = cut_rule_for(c.to, c.from);
        ASSERT_TRUE(rule);
        const auto open_handle = [&c] { return hangul::iconv_handle(c.to, c.from); };
        const temporary_file file(c.input);
        for (const bool omit : {false, true}) {
            SCOPED_TRACE(omit ? "omitting invalid characters" : "stopping at invalid characters");
            std::string expected;
            for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.input.size() + 1}) {
                string_source source(c.input, piece);
                string_sink out;
                hangul::iconv_handle cd = open_handle();
                ASSERT_TRUE(cd.valid());
                const std::string got = summary(convert_range(cd.get(), source, 0, out, omit), out.text);
                if (expected.empty()) expected = got;
                ASSERT_EQ(got, expected) << "streamed in pieces of " << piece;
            }
            for (const std::size_t chunk_size : std::initializer_list<std::size_t>{1, 2, 3, 5, 8, 13})
                for (const std::size_t jobs : std::initializer_list<std::size_t>{1, 3})
                    for (const std::size_t in_flight : std::initializer_list<std::size_t>{1, 4})
                        for (const std::size_t search_limit : std::initializer_list<std::size_t>{1, 4, 1 << 16}) {
                            const chunk_plan plan{jobs, chunk_size, in_flight, search_limit};
                            string_sink out;
                            const range_result r = convert_file_in_chunks(
                                file.fd(), c.input.size(), *rule, open_handle, out, omit, plan);
                            ASSERT_EQ(summary(r, out.text), expected)
                                << "chunks of " << chunk_size << ", " << jobs << " jobs, " << in_flight
                                << " in flight, cuts looked for " << search_limit << " bytes ahead";
                        }
        }
    }
}

TEST(chunks, only_files_of_several_chunks_are_cut_and_only_with_several_jobs) {
    const chunk_plan usual;
    EXPECT_FALSE(plan_chunks(2 * usual.chunk_size - 1, 8));
    EXPECT_FALSE(plan_chunks(100 * usual.chunk_size, 1));
    const std::optional<chunk_plan> plan = plan_chunks(2 * usual.chunk_size, 100);
    ASSERT_TRUE(plan);
    EXPECT_LE(plan->in_flight, 32u);  // bounded memory whatever -j says
    EXPECT_LE(plan->jobs, plan->in_flight);
    EXPECT_EQ(cut_rule_for("UTF-8", "uhc"), cut_rule::after_single_byte);
    EXPECT_EQ(cut_rule_for("CP949", "UCS-2BE"), cut_rule::even_offset);
    EXPECT_EQ(cut_rule_for("CP949", "utf8"), cut_rule::before_non_continuation);
    EXPECT_FALSE(cut_rule_for("UTF-16", "CP949"));  // every piece would write a mark
    EXPECT_FALSE(cut_rule_for("UTF-8", "EUC-KR"));
}

// The command on files a few chunks long, failing late or omitting on the way: what it writes,
// says and returns with four jobs is what it does with one.
TEST(command, four_jobs_do_what_one_does) {
    const std::string line = "A" + ga + ext + " " + udc + space3000 + "xyz\n";
    const std::string body = times(line, static_cast<int>(3 * chunk_plan{}.chunk_size / line.size()));
    const temporary_folder dir;
    struct command_case {
        std::string input;
        std::vector<std::string> options;
    };
    const command_case commands[] = {
        {body, {"-f", "CP949", "-t", "UTF-8"}},
        {body, {"-f", "CP949", "-t", "UCS-2LE"}},
        {body + "\x81\x20" + body, {"-f", "CP949", "-t", "UTF-8"}},
        {body + "\x81\x20" + body + "\xC7\x41" + body, {"-c", "-f", "CP949", "-t", "UCS-2BE"}},
        {body + "\xB0", {"-f", "CP949", "-t", "UTF-8"}},
    };
    for (const command_case &c : commands) {
        write_file(dir.path("input"), c.input);
        std::vector<std::string> one = c.options, four = c.options;
        one.insert(one.end(), {"-j", "1", dir.path("input")});
        four.insert(four.end(), {"-j", "4", dir.path("input")});
        const auto sequential = run_command(one);
        const auto parallel = run_command(four);
        EXPECT_EQ(parallel.status, sequential.status);
        EXPECT_TRUE(parallel.out == sequential.out) << "outputs differ";
        EXPECT_EQ(parallel.err, sequential.err);
    }
}

}  // namespace
