// Whole files in parallel chunks: for a table of valid and invalid inputs in every source
// encoding, chunked conversion with tiny chunks (so that chunks end at nearly every place the
// rules allow), several workers, few chunks in flight and short searches for a chunk's end
// gives exactly what one stream over the whole file gives, read in any size of pieces: the
// output, the failure, its offset and bytes, and the omitted count. Then the same through the
// command itself on a file large enough to be cut, -j 1 against -j 4; and what a stream with
// many faults costs in writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "convert.hpp"
#include "files.hpp"
#include "parallel.hpp"
#include "run_command.hpp"
#include "texts.hpp"

namespace {

using namespace hangul_iconv_cli;
using hangul_cli_test::ga_cp949;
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
        ++reads;
        return static_cast<ssize_t>(n);
    }
    std::size_t reads = 0;

private:
    const std::string &text_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

class string_sink final : public byte_sink {
public:
    bool write(const char *data, std::size_t size) override {
        text.append(data, size);
        ++writes;
        return true;
    }
    std::string text;
    std::size_t writes = 0;
};

// Everything a conversion of a whole input reports, as one comparable line, but the count of
// substitutions (see substitution_count).
std::string summary(const range_result &r, const std::string &output) {
    std::string bytes;
    for (const char c : r.bytes) bytes += std::to_string(static_cast<unsigned char>(c)) + " ";
    return "status " + std::to_string(r.what) + " at " + std::to_string(r.offset) + " [" + bytes + "] code " +
           std::to_string(r.code) + " errno " + std::to_string(r.error_number) + ", omitted " +
           std::to_string(r.omitted) + " and " + std::to_string(r.omitted_without_counterpart) + " first at " +
           std::to_string(r.first_omitted_offset) + ", replaced " + std::to_string(r.replaced) + " and " +
           std::to_string(r.replaced_without_counterpart) + " first at " + std::to_string(r.first_replaced_offset) +
           ", output size " + std::to_string(output.size()) + ", output " + testing::PrintToString(output);
}

// Counts of substitutions, which a conversion cut into pieces of any kind must give exactly.
class substitution_count {
public:
    void check(const range_result &r) {
        if (!first_) first_ = r.substituted;
        EXPECT_EQ(r.substituted, *first_) << "counts differ";
    }

private:
    std::optional<std::uint64_t> first_;
};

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
const std::string unmapped = "\xC6\x53";  // a pair without a mapping whose trail byte ends a chunk
constexpr bool big_machine = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Code units of `size` bytes in the given order.
std::string units(std::initializer_list<unsigned> values, int size, bool big) {
    std::string b;
    for (const unsigned v : values)
        for (int i = 0; i < size; ++i) b += static_cast<char>(v >> (8 * (big ? size - 1 - i : i)));
    return b;
}
const std::string be16_mark = "\xFE\xFF", le16_mark = "\xFF\xFE";
const std::string be32_mark("\0\0\xFE\xFF", 4), le32_mark("\xFF\xFE\0\0", 4);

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
    // Characters that the target lacks: stops, substitutes, skips.
    {"CP949", "UTF-8", times("A" + ga, 3) + "\xA2\xE6" + times(ga + "b", 3)},
    {"CP949", "UTF-16LE//TRANSLIT", times("A\xA2\xE6" + ga, 4) + "\xC7\x41" + times(ga, 3)},
    {"UTF-8", "CP949", "A\xE2\x82\xAC" + ga_utf8 + "\xF0\x9F\x98\x80" "B" + ga_utf8},
    {"UTF-8", "CP949//TRANSLIT", times("A\xE2\x82\xAC" + ga_utf8 + "\xF0\x9F\x98\x80", 3) + "\x80" + ga_utf8},
    // UTF-16 and UTF-32: whole units, and no cut between the two of a surrogate pair.
    {"UTF-16LE", "CP949//TRANSLIT", std::string("A\0\0\xAC\x3D\xD8\x00\xDE" "B\0\x00\xDC" "C\0\x3D\xD8", 16)},
    {"UTF-16BE", "CP949", std::string("\0A\xAC\0\xD8\x3D\xDE\x00\0B\xAC\0", 12)},
    {"UTF-32LE", "CP949//TRANSLIT", std::string("A\0\0\0\0\xAC\0\0\0\xF6\x01\0\0\0\x11\0B\0\0\0", 20)},
    {"UTF-32BE", "CP949", std::string("\0\0\0A\0\0\xAC\0\0\0\x20\xAC\0\0\0B", 16)},
    // A signature, which only the start of a text drops.
    {"UTF-8", "CP949", "\xEF\xBB\xBF" "A" + ga_utf8 + "B" + ga_utf8 + "C" "\xEF\xBB\xBF" "D"},
    // Marked UTF-16 and UTF-32: the mark read once, its order (or the machine's) in every chunk;
    // a mark further on is U+FEFF, which code page 949 lacks.
    {"UTF-16", "CP949//TRANSLIT",
     be16_mark + units({'A', 0xAC00, 0xD83D, 0xDE00, 'B', 0xD83D, 0xDE00, 0xDC00, 'C', 0xAC00, 0xD83D}, 2, true)},
    {"UTF-16", "CP949", le16_mark + units({'A', 0xAC00, 0x3000, 'x', 0xD83D, 0xDE00, 'y', 0xFEFF, 'z'}, 2, false)},
    {"UTF-16", "CP949", units({'A', 0xAC00, 'B', 0xD83D, 0xDE00, 0x3000, 'C'}, 2, big_machine)},
    {"UTF-32", "CP949//TRANSLIT", be32_mark + units({'A', 0xAC00, 0x1F600, 'B', 0x110000, 0xAC00, 'C'}, 4, true)},
    {"UTF-32", "CP949", le32_mark + units({'A', 0xAC00, 'B', 0x3000, 0xFEFF, 'C'}, 4, false)},
    {"UCS-2LE", "CP949", units({'A', 0xAC00, 0xD83D, 0xDE00, 'B', 0x3000}, 2, false)},  // no pairs in UCS-2
    // Output with a mark: one, before the first character written, whichever chunk holds it.
    {"CP949", "UTF-16", times("A" + ga + ext + "\n", 4)},
    {"CP949", "UTF-16", unmapped + unmapped + "\x81\x20" + times("A" + ga, 3)},
    {"CP949", "UTF-32//TRANSLIT", times(unmapped + "A" + ga, 3)},
};

class temporary_file {
public:
    explicit temporary_file(const std::string &content) {
        write_file(dir_.path("input"), content);
        fd_ = open(dir_.path("input").c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~temporary_file() { close(fd_); }
    int fd() const { return fd_; }
    // The whole file, as the command plans it.
    file_span span() const {
        struct stat st {};
        fstat(fd_, &st);
        return {fd_, 0, static_cast<std::uint64_t>(st.st_size), st.st_mtim};
    }

private:
    temporary_folder dir_;
    int fd_;
};

// What a run does with what the conversion refuses: stop, omit it (-c), or replace it, by
// formats (--byte-subst, --unicode-subst) or by the target's substitute (--replace).
enum class refusals { stop, omit, format, substitute };

replacement_rules rules_for(const conversion_case &c, refusals policy) {
    replacement_rules rules;
    rules.source_is_cp949 = hangul_iconv_encoding_kind(c.from) == HANGUL_ICONV_CODE_PAGE_949;
    rules.target_is_cp949 = !rules.source_is_cp949;
    const std::string cp949 = rules.source_is_cp949 ? c.from : "CP949";
    std::string problem;
    if (policy == refusals::format) {
        rules.bytes = substitution_format::read("<%02X>", cp949, problem);
        rules.characters = substitution_format::read("<U+%04X>", cp949, problem);
    }
    rules.substitute_invalid = policy == refusals::substitute;
    return rules;
}

TEST(chunks, give_what_one_stream_gives_for_every_input) {
    for (const conversion_case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + ", input " + testing::PrintToString(c.input));
        const range_options conversion = range_options_for(c.to, c.from);
        const std::optional<cut_rule> rule = conversion.cuts;
        ASSERT_TRUE(rule);
        // The options of a whole input: it begins a text.
        const auto options = [&conversion](bool omit, std::optional<cut_rule> cuts) {
            range_options o = conversion;
            o.omit_invalid = omit;
            o.cuts = cuts;
            o.fresh_handle = true;
            return o;
        };
        const auto open_handle = [&c] { return hangul::iconv_handle(c.to, c.from); };
        const temporary_file file(c.input);
        for (const refusals policy : {refusals::stop, refusals::omit, refusals::format, refusals::substitute}) {
            SCOPED_TRACE("refusals handled as number " + std::to_string(static_cast<int>(policy)));
            const bool omit = policy == refusals::omit;
            const replacement_rules rules = rules_for(c, policy);
            const bool replacing = policy == refusals::format || policy == refusals::substitute;
            const auto options_of = [&](std::optional<cut_rule> cuts) {
                range_options o = options(omit, cuts);
                o.replacements = replacing ? &rules : nullptr;
                return o;
            };
            // Read in pieces of any size, cut to whole characters or not: the same outcome.
            std::string expected;
            substitution_count substitutions;
            for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.input.size() + 1}) {
                for (const bool whole : {true, false}) {
                    string_source source(c.input, piece);
                    string_sink out;
                    hangul::iconv_handle cd = open_handle();
                    ASSERT_TRUE(cd.valid());
                    const range_result r =
                        convert_range(cd.get(), source, 0, out, options_of(whole ? rule : std::nullopt));
                    if (expected.empty()) expected = summary(r, out.text);
                    ASSERT_EQ(summary(r, out.text), expected)
                        << "streamed in pieces of " << piece << (whole ? ", whole characters" : "");
                    substitutions.check(r);
                }
            }
            for (const std::size_t chunk_size : std::initializer_list<std::size_t>{1, 2, 3, 5, 8, 13})
                for (const std::size_t jobs : std::initializer_list<std::size_t>{1, 3})
                    for (const std::size_t in_flight : std::initializer_list<std::size_t>{1, 4})
                        for (const std::size_t search_limit : std::initializer_list<std::size_t>{1, 4, 1 << 16}) {
                            const chunk_plan plan{jobs, chunk_size, in_flight, search_limit};
                            string_sink out;
                            const range_result r =
                                convert_file_in_chunks(file.span(), options_of(rule), open_handle, out, plan);
                            ASSERT_EQ(summary(r, out.text), expected)
                                << "chunks of " << chunk_size << ", " << jobs << " jobs, " << in_flight
                                << " in flight, cuts looked for " << search_limit << " bytes ahead";
                            substitutions.check(r);
                        }
        }
    }
}

// A stream with a fault every few characters, omitted or replaced: its output is written once
// for each read (twice where replacements outgrow the read's room), not once for each fault: a
// write is a system call on a descriptor.
TEST(streams, faults_at_every_few_characters_cost_no_writes_of_their_own) {
    const std::string text = times(ga_utf8 + "a" + ga_utf8 + "\xFF", 20000);  // 160 KB, three reads
    const std::string cp949 = "CP949";
    std::string problem;
    replacement_rules formats;
    formats.bytes = substitution_format::read("<%02X>", cp949, problem);
    formats.target_is_cp949 = true;
    replacement_rules substitute;
    substitute.substitute_invalid = true;
    substitute.target_is_cp949 = true;
    const struct {
        const char *what;
        const replacement_rules *rules;
        std::string kept;
    } ways[] = {{"omitted", nullptr, ""}, {"replaced by a format", &formats, "<FF>"}, {"replaced by ?", &substitute, "?"}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.what);
        string_source source(text, text.size());
        string_sink out;
        hangul::iconv_handle cd("CP949", "UTF-8");
        range_options options = range_options_for("CP949", "UTF-8");
        options.omit_invalid = way.rules == nullptr;
        options.replacements = way.rules;
        const range_result r = convert_range(cd.get(), source, 0, out, options);
        EXPECT_EQ(r.omitted + r.replaced, 20000u);
        EXPECT_TRUE(out.text == times(ga_cp949 + "a" + ga_cp949 + way.kept, 20000));
        EXPECT_LE(out.writes, 2 * source.reads);
    }
}

// Feeds a chunked conversion and changes the file it reads on the first write, as a log
// rotated by truncation or appended to meanwhile.
class changing_sink final : public byte_sink {
public:
    changing_sink(int fd, std::function<void(int)> change) : fd_(fd), change_(std::move(change)) {}
    bool write(const char *data, std::size_t size) override {
        if (change_) std::exchange(change_, nullptr)(fd_);
        text.append(data, size);
        return true;
    }
    std::string text;

private:
    int fd_;
    std::function<void(int)> change_;
};

// Whatever the file becomes, the change is reported, and what was written is a beginning of
// the text that was there: no holes, nothing past the new end.
TEST(chunks, a_file_that_changes_while_it_is_read_is_reported_and_nothing_made_up_is_written) {
    const std::string text = times("A" + ga + ext + " ", 500);
    const std::string converted = times("A" + ga_utf8 + "\xEA\xB0\x82 ", 500);
    const std::pair<const char *, std::function<void(int)>> changes[] = {
        {"truncated to half", [&](int fd) { ASSERT_EQ(ftruncate(fd, static_cast<off_t>(text.size() / 2)), 0); }},
        {"truncated to nothing", [](int fd) { ASSERT_EQ(ftruncate(fd, 0), 0); }},
        {"appended to", [](int fd) { ASSERT_EQ(pwrite(fd, "B", 1, 1 << 20), 1); }},
        {"written in place", [](int fd) { ASSERT_EQ(pwrite(fd, "B", 1, 0), 1); }},
    };
    for (const auto &[what, change] : changes) {
        for (const chunk_plan &plan : {chunk_plan{1, 64, 1, 1 << 16}, chunk_plan{3, 64, 4, 1 << 16}}) {
            SCOPED_TRACE(std::string(what) + ", " + std::to_string(plan.jobs) + " jobs");
            const temporary_folder dir;
            write_file(dir.path("input"), text);
            const int fd = open(dir.path("input").c_str(), O_RDWR | O_CLOEXEC);
            const timespec long_ago[2] = {{1, 0}, {1, 0}};  // any write after this shows in the time
            ASSERT_EQ(futimens(fd, long_ago), 0);
            struct stat st {};
            ASSERT_EQ(fstat(fd, &st), 0);
            changing_sink out(fd, change);
            const range_result r =
                convert_file_in_chunks({fd, 0, text.size(), st.st_mtim}, range_options_for("UTF-8", "CP949"),
                                       [] { return hangul::iconv_handle("UTF-8", "CP949"); }, out, plan);
            close(fd);
            EXPECT_EQ(r.what, range_result::file_changed);
            EXPECT_EQ(converted.compare(0, out.text.size(), out.text), 0) << "not a beginning of the text";
        }
    }
}

// No handle to be had: the file is left to one stream, whose open failure is reported as one,
// with the library's message.
TEST(chunks, a_handle_that_cannot_be_opened_is_an_open_failure) {
    const temporary_file file(times("A" + ga, 100));
    string_sink out;
    const range_result r = convert_file_in_chunks(file.span(), range_options_for("UTF-8", "CP949"),
                                                  [] { return hangul::iconv_handle("EUC-KR", "CP949"); }, out,
                                                  chunk_plan{3, 16, 4, 1 << 16});
    EXPECT_EQ(r.what, range_result::open_failed);
    EXPECT_EQ(r.error_number, EINVAL);
    EXPECT_EQ(r.message, "conversion from \"CP949\" to \"EUC-KR\" is not supported: unknown encoding \"EUC-KR\"");
    EXPECT_EQ(out.text, "");
}

// The writer hands the sink every chunk converted by then in one call: more pieces than one
// system call takes, empty ones among them, all written in order.
TEST(chunks, a_descriptor_writes_every_piece_in_order) {
    const temporary_folder dir;
    const int fd = open(dir.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<std::string> texts;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        texts.push_back(i % 7 == 0 ? "" : std::string(static_cast<std::size_t>(i % 13 + 1), static_cast<char>('a' + i % 26)));
        expected += texts.back();
    }
    std::vector<std::span<const char>> pieces(texts.begin(), texts.end());
    fd_sink sink(fd);
    EXPECT_TRUE(sink.write_pieces(pieces));
    close(fd);
    EXPECT_EQ(hangul_cli_test::read_file(dir.path("out")), expected);
}

TEST(chunks, only_files_of_several_chunks_are_cut_and_only_with_several_jobs) {
    const chunk_plan usual;
    EXPECT_FALSE(plan_chunks(2 * usual.chunk_size - 1, 8, "UTF-8", "CP949"));
    EXPECT_FALSE(plan_chunks(100 * usual.chunk_size, 1, "UTF-8", "CP949"));
    EXPECT_FALSE(plan_chunks(std::nullopt, 1, "UTF-8", "CP949"));
    EXPECT_EQ(plan_chunks(2 * usual.chunk_size, 100, "UTF-8", "CP949").has_value(), available_cores() > 1);
    EXPECT_EQ(cut_rule_for("UTF-8", "uhc"), cut_rule{HANGUL_ICONV_CUT_AFTER_BYTE_BELOW_80});
    EXPECT_FALSE(cut_rule_for("UTF-8", "EUC-KR"));
}

// Whatever -j says and whatever the pair, the chunks in flight hold no more output than the
// budget: the wider the output, the smaller the chunks.
TEST(chunks, the_output_in_flight_stays_within_the_budget_for_every_pair_and_job_count) {
    const char *from = nullptr, *to = nullptr;
    for (std::size_t i = 0; hangul_iconv_pair(i, &from, &to) == 0; ++i) {
        for (const std::size_t jobs : {2, 8, 15, 64, 4096})
          for (const bool stream : {false, true}) {  // a stream's chunks hold their input too
            SCOPED_TRACE(std::string(from) + " -> " + to + ", -j " + std::to_string(jobs) + (stream ? ", stream" : ""));
            const std::optional<chunk_plan> plan =
                plan_chunks(stream ? std::nullopt : std::optional<std::uint64_t>(1 << 30), jobs, to, from);
            ASSERT_EQ(plan.has_value(), available_cores() > 1);
            if (!plan) continue;
            std::size_t widest = 0;
            ASSERT_EQ(hangul_iconv_output_bound(to, from, plan->chunk_size, &widest), 0);
            EXPECT_EQ(plan->output_room, widest);
            EXPECT_LE(plan->in_flight * (plan->output_room + (stream ? plan->chunk_size : 0)), chunk_memory_budget);
            EXPECT_LE(plan->jobs, plan->in_flight);
            EXPECT_LE(plan->jobs, available_cores());
            EXPECT_GE(plan->chunk_size, plan->cut_search_limit);
        }
    }
}

// The widest output, four bytes for each byte of ASCII, on every core, from a file and from a
// pipe: the command's peak memory stays under 64 MB, as for any other target.
TEST(command, converting_to_the_widest_output_on_every_core_stays_under_64_mb) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer builds keep freed memory in quarantine and shadow every byte";
#endif
    const temporary_folder dir;
    {
        std::ofstream file(dir.path("ascii"), std::ios::binary);
        const std::string line(1023, 'a');
        for (int i = 0; i < 48 * 1024; ++i) file << line << '\n';
    }
    const std::vector<std::string> to_utf32 = {"-j", "64", "-f", "CP949", "-t", "UTF-32LE"};
    std::vector<std::string> by_name = to_utf32;
    by_name.push_back(dir.path("ascii"));
    const auto null = hangul_cli_test::stdout_target::file("/dev/null");
    for (const auto &r : {run_command(by_name, "", null), hangul_cli_test::run_command_piped(dir.path("ascii"), to_utf32, null)}) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_LT(r.peak_memory_kib, 64 * 1000 * 1000 / 1024);
    }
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
    // Text in UTF-16 and UTF-32 with a surrogate pair or a character beyond U+FFFF on every line.
    const auto lines_of = [](std::initializer_list<unsigned> characters, int size, bool big) {
        const std::string one = units(characters, size, big);
        return times(one, static_cast<int>(3 * chunk_plan{}.chunk_size / one.size()));
    };
    const std::string be16 = lines_of({'A', 0xAC00, 0xD83D, 0xDE00, ' ', 0x3000, 'x', '\n'}, 2, true);
    const std::string le16 = lines_of({'A', 0xAC00, 0xD83D, 0xDE00, ' ', 0x3000, 'x', '\n'}, 2, false);
    const std::string le32 = lines_of({'A', 0xAC00, 0x1F600, ' ', 0x3000, '\n'}, 4, false);
    const std::string be32 = lines_of({'A', 0xAC00, 0x1F600, ' ', 0x3000, '\n'}, 4, true);
    const std::string machine16 = big_machine ? be16 : le16;
    const command_case commands[] = {
        {body, {"-f", "CP949", "-t", "UTF-8"}},
        {be16_mark + be16, {"-f", "UTF-16", "-t", "CP949//TRANSLIT"}},
        {le16_mark + le16 + units({0xDE00}, 2, false) + le16, {"-f", "UTF-16", "-t", "CP949//TRANSLIT"}},
        {le16_mark + le16 + units({0xD83D, 'A'}, 2, false) + le16 + units({0xFEFF}, 2, false) + le16,
         {"-c", "-f", "UTF-16", "-t", "CP949//TRANSLIT"}},
        {machine16 + units({0xDC00}, 2, big_machine) + machine16, {"-f", "UTF-16", "-t", "CP949//TRANSLIT"}},
        {be16 + units({0xD83D}, 2, true), {"-f", "UTF-16BE", "-t", "CP949//TRANSLIT"}},  // cut short at the end
        {be32_mark + be32 + units({0x110000}, 4, true) + be32, {"-f", "UTF-32", "-t", "CP949//TRANSLIT"}},
        {le32_mark + le32 + "\x41", {"-c", "-f", "UTF-32", "-t", "CP949"}},
        {le32 + units({0xFEFF}, 4, false), {"-f", "UTF-32LE", "-t", "CP949//TRANSLIT"}},
        {le16 + le16, {"-f", "UCS-2LE", "-t", "CP949"}},  // the first pair stops it
        {body + "\xC7\x41" + body, {"-f", "CP949", "-t", "UTF-32"}},
        {body, {"-f", "CP949", "-t", "UCS-2LE"}},
        {body + "\x81\x20" + body, {"-f", "CP949", "-t", "UTF-8"}},
        {body + "\x81\x20" + body + "\xC7\x41" + body, {"-c", "-f", "CP949", "-t", "UCS-2BE"}},
        {body + "\xB0", {"-f", "CP949", "-t", "UTF-8"}},
        {body + "\xA2\xE6" + body, {"-f", "CP949", "-t", "UTF-32LE//TRANSLIT"}},
        {body, {"-f", "CP949", "-t", "UTF-16"}},  // one byte-order mark, at the start
    };
    for (const command_case &c : commands) {
        write_file(dir.path("input"), c.input);
        std::vector<std::string> one = c.options, four = c.options;
        one.insert(one.end(), {"-j", "1"});
        four.insert(four.end(), {"-j", "4"});
        SCOPED_TRACE(testing::PrintToString(c.options) + " on " + std::to_string(c.input.size()) + " bytes");
        // By name, and as a pipe (read ahead in parts, or with -j 1 as one stream).
        for (const bool piped : {false, true}) {
            SCOPED_TRACE(piped ? "piped" : "by name");
            const auto run = [&](std::vector<std::string> args) {
                if (piped) return hangul_cli_test::run_command_piped(dir.path("input"), args);
                args.push_back(dir.path("input"));
                return run_command(args);
            };
            const auto sequential = run(one);
            const auto parallel = run(four);
            EXPECT_EQ(parallel.status, sequential.status) << sequential.err;
            EXPECT_TRUE(parallel.out == sequential.out) << "outputs differ";
            EXPECT_EQ(parallel.err, sequential.err);
        }
    }
}

// A stream is converted as it comes: a line is written once it has arrived and the input
// pauses, before any more comes, as a reader of a growing log expects.
TEST(command, a_stream_is_converted_as_it_comes) {
    std::signal(SIGPIPE, SIG_IGN);
    struct stream_case {
        const char *from, *to;
        std::string line, converted;
    };
    const stream_case streams[] = {
        {"CP949", "UTF-8", "A" + ga + "\n", "A" + ga_utf8 + "\n"},
        {"UTF-8", "CP949", "A" + ga_utf8 + "\n", "A" + ga + "\n"},  // a line ends where a character must begin
        {"UTF-16LE", "CP949", units({'A', 0xAC00, '\n'}, 2, false), "A" + ga + "\n"},
    };
    for (const stream_case &c : streams) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        const auto command = hangul_cli_test::start_command({"-j", "4", "-f", c.from, "-t", c.to}, true);
        for (int line = 0; line < 3; ++line) {
            ASSERT_EQ(write(command.stdin_fd, c.line.data(), c.line.size()), static_cast<ssize_t>(c.line.size()));
            std::string out;
            while (out.size() < c.converted.size()) {
                pollfd ready{command.stdout_fd, POLLIN, 0};
                ASSERT_EQ(poll(&ready, 1, 30000), 1) << "no output for line " << line << " after 30 s";
                char buffer[256];
                const ssize_t n = read(command.stdout_fd, buffer, sizeof buffer);
                ASSERT_GT(n, 0);
                out.append(buffer, static_cast<std::size_t>(n));
            }
            EXPECT_EQ(out, c.converted);
        }
        EXPECT_EQ(hangul_cli_test::wait_for(command), 0);
    }
}

// A stream that fails early is not read to its end: the command stops reading, and the writer
// of the pipe finds it closed, long before the endless input would end.
TEST(command, a_stream_that_fails_is_read_no_further) {
    std::signal(SIGPIPE, SIG_IGN);
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const auto command = hangul_cli_test::start_command({"-j", jobs, "-f", "CP949", "-t", "UTF-8"}, true);
        const std::string block = "\x81\x20" + times("A" + ga + "\n", 1 << 14);
        std::uint64_t written = 0;
        while (written < (std::uint64_t{1} << 32)) {
            const ssize_t n = write(command.stdin_fd, block.data(), block.size());
            if (n < 0) break;
            written += static_cast<std::uint64_t>(n);
        }
        EXPECT_EQ(errno, EPIPE);
        EXPECT_LT(written, std::uint64_t{1} << 32) << "the command read on";
        EXPECT_EQ(hangul_cli_test::wait_for(command), 1);
    }
}

// The output of several inputs from code page 949 is one text: one mark, before the first
// character written, whichever input and part holds it.
TEST(command, inputs_converted_in_parts_write_one_mark_where_the_output_begins) {
    const std::string line = "A" + ga + ext + " " + udc + "\n";
    const std::string body = times(line, static_cast<int>(3 * chunk_plan{}.chunk_size / line.size()));
    const temporary_folder dir;
    write_file(dir.path("body"), body);
    write_file(dir.path("omitted"), unmapped + unmapped);  // nothing of it is written
    write_file(dir.path("empty"), "");
    write_file(dir.path("small"), line);  // converted as one stream, by the handle of the run
    const std::vector<std::vector<std::string>> inputs = {{"body", "body"},  {"omitted", "body", "body"},
                                                          {"empty", "body"}, {"body", "omitted", "small"},
                                                          {"small", "body"}};
    for (const char *to : {"UTF-16", "UTF-32"}) {
        for (const std::vector<std::string> &names : inputs) {
            SCOPED_TRACE(std::string(to) + ": " + testing::PrintToString(names));
            std::vector<std::string> one{"-c", "-j", "1", "-f", "CP949", "-t", to}, four = one;
            four[2] = "4";
            for (const std::string &name : names) {
                one.push_back(dir.path(name));
                four.push_back(dir.path(name));
            }
            const auto sequential = run_command(one);
            const auto parallel = run_command(four);
            EXPECT_EQ(parallel.status, sequential.status);
            EXPECT_TRUE(parallel.out == sequential.out) << "outputs differ";
            EXPECT_EQ(parallel.err, sequential.err);
        }
    }
}

// Standard input that is a regular file is converted from where its offset stands (here past a
// header that an earlier reader took) and left at its end, for the next reader of the same
// descriptor, whether it is cut into chunks or not: named twice, it is converted once.
TEST(command, standard_input_is_converted_from_its_offset_and_left_at_its_end) {
    const std::size_t lines = 3 * chunk_plan{}.chunk_size / 6;
    struct offset_case {
        const char *from, *to;
        std::string line, converted_line;
    };
    const offset_case offset_cases[] = {
        {"CP949", "UTF-8", "A" + ga + ext + "\n", "A" + ga_utf8 + "\xEA\xB0\x82\n"},
        {"UCS-2BE", "CP949", std::string("\0A\xAC\0\0\n", 6), "A" + ga + "\n"},  // units from an odd offset
    };
    const std::string header(335, '#');
    const temporary_folder dir;
    for (const offset_case &c : offset_cases) {
        write_file(dir.path("input"), header + times(c.line, static_cast<int>(lines)));
        const std::string expected = times(c.converted_line, static_cast<int>(lines));
        for (const char *jobs : {"1", "4"}) {
            for (const std::vector<std::string> &inputs : {std::vector<std::string>{}, std::vector<std::string>{"-", "-"}}) {
                SCOPED_TRACE(std::string(c.from) + ", -j " + jobs + ", " + std::to_string(inputs.size()) + " inputs named");
                const int fd = open(dir.path("input").c_str(), O_RDONLY | O_CLOEXEC);
                ASSERT_EQ(lseek(fd, static_cast<off_t>(header.size()), SEEK_SET), static_cast<off_t>(header.size()));
                std::vector<std::string> args{"-j", jobs, "-f", c.from, "-t", c.to};
                args.insert(args.end(), inputs.begin(), inputs.end());
                const auto r = hangul_cli_test::run_command_on(fd, args);
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(r.out == expected) << "output of " << r.out.size() << " bytes, not " << expected.size();
                EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(header.size() + c.line.size() * lines));
                close(fd);
            }
        }
    }
}

}  // namespace
