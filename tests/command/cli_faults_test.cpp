// The command under faults while it writes -o OUTPUT: a full disk (a file size limit), an
// input that cannot be read, a signal that the caller ignores, a kill in the middle of the
// output, and standard descriptors that the caller closed. None of them may leave anything but
// the old OUTPUT, or the new one whole, in place. Then one allocation or read that fails
// anywhere in a parallel run, and a stack limit below what a conversion needs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "run_command.hpp"

namespace {

using hangul_cli_test::read_file;
using hangul_cli_test::run_command;
using hangul_cli_test::temporary_folder;
using hangul_cli_test::write_file;

constexpr bool big_machine = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// 300,000 bytes of code page 949 text, 400,000 bytes of UTF-8 once converted.
std::string long_cp949() {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "A\xB0\xA1";
    return text;
}

// Limits the size of any file that the test's child processes write, for one scope, and sets
// what the file size signal does to them.
class file_size_limit {
  public:
    file_size_limit(rlim_t bytes, void (*on_signal)(int)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
        saved_handler_ = std::signal(SIGXFSZ, on_signal);
    }
    ~file_size_limit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }

  private:
    rlimit saved_{};
    void (*saved_handler_)(int) = SIG_DFL;
};

// A full disk: the write fails part way through the temporary file, converting in one stream
// or in parallel chunks. With the file size signal ignored the write fails with EFBIG, as it
// fails with ENOSPC on a full disk; with the signal at its default the command is ended by it.
// Either way OUTPUT keeps its old content and the temporary file is gone.
TEST(faults, a_full_disk_leaves_the_old_output) {
    const temporary_folder dir;
    write_file(dir.path("in"), long_cp949());
    write_file(dir.path("out"), "old");
    for (const std::vector<std::string> &jobs : {std::vector<std::string>{}, std::vector<std::string>{"-j", "4"}}) {
        std::vector<std::string> args{"-f", "CP949", "-t", "UTF-8", "-o", dir.path("out"), dir.path("in")};
        args.insert(args.begin(), jobs.begin(), jobs.end());
        {
            const file_size_limit limit(64 * 1024, SIG_IGN);
            const auto r = run_command(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "hangul-iconv: write error on " + dir.path("out") + ": File too large\n");
        }
        EXPECT_EQ(read_file(dir.path("out")), "old");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in", "out"})) << "a temporary file was left behind";
        {
            const file_size_limit limit(64 * 1024, SIG_DFL);
            EXPECT_EQ(run_command(args).status, 128 + SIGXFSZ);
        }
        EXPECT_EQ(read_file(dir.path("out")), "old");
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in", "out"})) << "a temporary file was left behind";
    }
}

// An input that cannot be read, after one that could: nothing reaches OUTPUT.
TEST(faults, an_unreadable_input_leaves_the_old_output) {
    const temporary_folder dir;
    write_file(dir.path("good"), "A");
    write_file(dir.path("out"), "old");
    ASSERT_EQ(mkdir(dir.path("folder").c_str(), 0755), 0);
    std::vector<std::string> unreadable{dir.path("folder")};  // read() fails: EISDIR
    if (geteuid() != 0) {  // permissions do not stop root
        write_file(dir.path("locked"), "A");
        ASSERT_EQ(chmod(dir.path("locked").c_str(), 0), 0);
        unreadable.push_back(dir.path("locked"));
    }
    for (const std::string &bad : unreadable) {
        const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", dir.path("out"), dir.path("good"), bad});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir.path("out")), "old");
    }
    auto entries = dir.entries();
    EXPECT_EQ(entries.size(), 3u + (unreadable.size() - 1)) << "a temporary file was left behind";
}

// A hang-up that the caller ignores (as nohup does) must not end the run.
TEST(faults, an_ignored_hang_up_does_not_end_the_run) {
    const temporary_folder dir;
    write_file(dir.path("out"), "old");
    std::signal(SIGPIPE, SIG_IGN);  // a command that died must fail the write, not end the test
    const auto saved = std::signal(SIGHUP, SIG_IGN);
    const auto command = hangul_cli_test::start_command({"-f", "CP949", "-t", "UTF-8", "-o", dir.path("out")});
    std::signal(SIGHUP, saved);
    ASSERT_EQ(write(command.stdin_fd, "A", 1), 1);
    for (int tries = 0; dir.entries().size() < 2 && tries < 6000; ++tries) usleep(10000);
    ASSERT_EQ(dir.entries().size(), 2u) << "no temporary file appeared";
    kill(command.pid, SIGHUP);
    usleep(50000);
    ASSERT_EQ(write(command.stdin_fd, "\xB0\xA1", 2), 2);
    close(command.stdin_fd);
    EXPECT_EQ(hangul_cli_test::wait_for(command), 0);
    EXPECT_EQ(read_file(dir.path("out")), "A\xEA\xB0\x80");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out"});
}

// SIGKILL cannot be caught, so the temporary file stays behind, but OUTPUT is never the
// partial text: it is replaced only by a rename after the whole output is on disk.
TEST(faults, a_kill_in_the_middle_of_the_output_leaves_the_old_output) {
    const temporary_folder dir;
    write_file(dir.path("out"), "old");
    const auto command = hangul_cli_test::start_command({"-f", "CP949", "-t", "UTF-8", "-o", dir.path("out")});
    const std::string text = long_cp949();
    // The pipe holds far less than this, so the command has converted and written most of it
    // by the time the write returns.
    ASSERT_EQ(write(command.stdin_fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    kill(command.pid, SIGKILL);
    EXPECT_EQ(hangul_cli_test::wait_for(command), 128 + SIGKILL);
    close(command.stdin_fd);
    EXPECT_EQ(read_file(dir.path("out")), "old");
    for (const std::string &entry : dir.entries())
        EXPECT_TRUE(entry == "out" || entry.rfind(".out.", 0) == 0) << entry;

    // The next run replaces OUTPUT as usual.
    EXPECT_EQ(run_command({"-f", "CP949", "-t", "UTF-8", "-o", dir.path("out")}, "A").status, 0);
    EXPECT_EQ(read_file(dir.path("out")), "A");
}

// Threads and memory that run short: the command goes on with fewer workers or converts as one
// stream, and what it cannot recover from is an error (status 1, OUTPUT untouched); it never
// aborts, and never leaves its temporary file. Address space is the limit, from too little to
// start the command to plenty; a huge thread stack makes every thread fail to start. Sanitizers
// reserve address space far beyond any of these limits.
TEST(faults, threads_or_memory_that_run_short_never_abort_the_command) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer builds reserve more address space than the limits allow";
#endif
    const temporary_folder dir;
    std::string text;
    for (int i = 0; i < 300000; ++i) text += "A\xB0\xA1\x81\x41\n";  // 1.8 MB: cut into chunks
    write_file(dir.path("in"), text);
    const std::vector<std::string> args{"-j", "8", "-f", "CP949", "-t", "UTF-8", "-o", dir.path("out"), dir.path("in")};
    ASSERT_EQ(run_command(args).status, 0);
    const std::string expected = read_file(dir.path("out"));
    constexpr unsigned long mib = 1 << 20;

    write_file(dir.path("out"), "old");
    const auto no_threads = hangul_cli_test::run_command_limited({{RLIMIT_STACK, 1024 * mib}, {RLIMIT_AS, 512 * mib}}, args);
    EXPECT_EQ(no_threads.status, 0) << no_threads.err;
    EXPECT_TRUE(read_file(dir.path("out")) == expected) << "output differs without threads";

    const auto run_within = [&](unsigned long limit) {
        SCOPED_TRACE("address space of " + std::to_string(limit / 1024) + " KiB");
        write_file(dir.path("out"), "old");
        const auto r = hangul_cli_test::run_command_limited({{RLIMIT_AS, limit}}, args);
        if (r.status == 127) {
            EXPECT_TRUE(r.err.find("error while loading shared libraries") != std::string::npos ||
                        r.err.find("cannot allocate TLS") != std::string::npos)
                << r.err;
        } else if (r.status == 1) {
            EXPECT_EQ(read_file(dir.path("out")), "old");
            EXPECT_NE(r.err, "");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(read_file(dir.path("out")) == expected) << "output differs";
        }
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in", "out"})) << "a temporary file was left behind";
        return r.status;
    };
    for (const unsigned long limit : {4ul, 5ul, 6ul, 7ul, 8ul, 10ul, 12ul, 16ul, 24ul, 32ul, 64ul}) run_within(limit * mib);
    // Just above the least address space the command can start in, the C++ runtime has had no
    // room for its reserve of exceptions: a failed allocation there cannot even be thrown. That
    // band is narrow, so it is found (the loader's failures end below it) and walked in small steps.
    constexpr unsigned long step = 16 * 1024;
    unsigned long fails = 1 * mib, starts = 64 * mib;
    while (starts - fails > step) {
        const unsigned long middle = (fails + starts) / 2 / step * step;
        (hangul_cli_test::run_command_limited({{RLIMIT_AS, middle}}, {"--version"}).status == 127 ? fails : starts) = middle;
    }
    for (unsigned long limit = starts; limit < starts + 1 * mib; limit += step) run_within(limit);
}

// Sets environment variables, which the commands run meanwhile inherit, for one scope.
class scoped_environment {
public:
    explicit scoped_environment(std::vector<std::pair<std::string, std::string>> values) : values_(std::move(values)) {
        for (const auto &[name, value] : values_) setenv(name.c_str(), value.c_str(), 1);
    }
    ~scoped_environment() {
        for (const auto &[name, value] : values_) unsetenv(name.c_str());
    }
    scoped_environment(const scoped_environment &) = delete;
    scoped_environment &operator=(const scoped_environment &) = delete;

private:
    std::vector<std::pair<std::string, std::string>> values_;
};

// Whether a message is the expected one but for fewer of the bytes that it shows, one at least:
// those of a character that a read which failed would have shown past its end.
bool fewer_bytes_shown(const std::string &message, const std::string &expected) {
    const std::size_t open = message.rfind(" (");
    return open != std::string::npos && message.size() > open + 4 && message.ends_with(")\n") &&
           expected.compare(0, message.size() - 2, message, 0, message.size() - 2) == 0;
}

// One call that fails in a run in parallel parts, wherever it falls, by name or from a pipe: an
// allocation, a read of the pipe, a read of the file. The run never aborts: it ends as it ends
// without the failure (going on with less, or reading again what a file lets it read again;
// a message of invalid input may show fewer bytes past the character, as with -j 1), or it
// stops with status 1 and a message that names the failure, having written a beginning of the
// output. A read of a pipe that fails is reported as -j 1 reports it: what it lost cannot be
// read again.
TEST(faults, one_call_that_fails_anywhere_in_a_parallel_run_is_survived_or_reported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's runtime in the command takes malloc and read before any preloaded library";
#endif
    const temporary_folder dir;
    std::string cp949, utf16 = big_machine ? "\xFF\xFE" : "\xFE\xFF";  // the order the machine does not use
    for (int i = 0; i < 200000; ++i) cp949 += "A\xB0\xA1\x81\x41\n";  // 1.2 MB, a few parts
    for (int i = 0; i < 100000; ++i)
        for (const unsigned unit : {0x41u, 0xAC00u, 0xD83Du, 0xDE00u, 0x20u, 0x0Au})
            utf16 += big_machine ? std::string{static_cast<char>(unit), static_cast<char>(unit >> 8)}
                                 : std::string{static_cast<char>(unit >> 8), static_cast<char>(unit)};
    // An invalid pair that ends the first part (of 512 KiB, the last place to cut before its
    // aim), so that the bytes its message shows are read from the part after it.
    std::string stop = cp949.substr(0, (1 << 19) - 2) + "\x81\x20" + cp949;
    write_file(dir.path("cp949"), cp949);
    write_file(dir.path("utf16"), utf16);
    write_file(dir.path("stop"), stop);
    const std::vector<std::string> from_cp949{"-f", "CP949", "-t", "UTF-8", "-j", "4"};
    const std::vector<std::string> from_utf16{"-f", "UTF-16", "-t", "CP949//TRANSLIT", "-j", "4"};
    const struct {
        const char *call;
        const char *input;
        bool piped;
        std::vector<std::string> conversion;
        std::vector<std::string> failure;  // what a message of the failure says
    } cases[] = {
        {"malloc", "cp949", false, from_cp949, {"allocate memory", "out of memory"}},
        {"malloc", "cp949", true, from_cp949, {"allocate memory", "out of memory"}},
        {"read", "cp949", true, from_cp949, {"read error on standard input: Input/output error"}},
        {"pread", "utf16", false, from_utf16, {"Input/output error"}},  // the mark's order, read once, is every part's
        {"pread", "stop", false, from_cp949, {"Input/output error"}},
    };
    for (const auto &c : cases) {
        const std::string input = dir.path(c.input);
        const auto run = [&] {
            if (c.piped) return hangul_cli_test::run_command_piped(input, c.conversion);
            std::vector<std::string> args = c.conversion;
            args.push_back(input);
            return run_command(args);
        };
        const auto expected = run();
        ASSERT_LE(expected.status, 1) << expected.err;
        for (long at = 0;; ++at) {
            SCOPED_TRACE(std::string(c.call) + " number " + std::to_string(at) + " fails, " + c.input +
                         (c.piped ? " piped" : " by name"));
            ASSERT_LT(at, 100000) << "the calls do not end";
            unlink(dir.path("failed").c_str());
            const auto r = [&] {
                const scoped_environment failing({{"LD_PRELOAD", HANGUL_FAILING_CALLS},
                                                  {"HANGUL_FAIL_CALL", c.call},
                                                  {"HANGUL_FAIL_AT", std::to_string(at)},
                                                  {"HANGUL_FAIL_MARK", dir.path("failed")}});
                return run();
            }();
            if (access(dir.path("failed").c_str(), F_OK) != 0) break;  // the run made fewer such calls
            EXPECT_LT(r.status, 128) << r.err;
            const bool must_stop = std::string(c.call) == "read";
            if (!must_stop && r.status == expected.status &&
                (r.err == expected.err || fewer_bytes_shown(r.err, expected.err))) {
                EXPECT_TRUE(r.out == expected.out) << "output differs";
                continue;
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(expected.out.compare(0, r.out.size(), r.out) == 0) << "not a beginning of the output";
            // The modules are loaded with the same calls, which fail in the loader's words.
            bool named = r.err.find("cannot load module") != std::string::npos;
            for (const std::string &words : c.failure) named = named || r.err.find(words) != std::string::npos;
            EXPECT_TRUE(named) << r.err;
        }
    }
}

// A stack limit below what a conversion needs (ulimit -s 32, which bash sets soft and hard alike,
// so that the command cannot raise it; below about 24 KiB the dynamic loader itself cannot
// start it) is the system's default size of every thread too: the command converts as with any
// other limit, on one thread and on several, in both directions, through a module alone and
// through the library's own step.
TEST(faults, a_small_stack_limit_does_not_stop_the_command) {
    const temporary_folder dir;
    std::string cp949;
    for (int i = 0; i < 300000; ++i) cp949 += "A\xB0\xA1\xC7\xD1\n";  // 1.8 MB: cut into chunks
    write_file(dir.path("CP949"), cp949);
    const std::vector<std::string> encodings{"UTF-8", "UCS-2BE"};
    for (const std::string &unicode : encodings) {
        ASSERT_EQ(run_command({"-f", "CP949", "-t", unicode, "-o", dir.path(unicode), dir.path("CP949")}).status, 0);
    }
    constexpr unsigned long kib = 1024;
    for (const unsigned long limit : {32 * kib, 48 * kib, 60 * kib}) {
        for (const char *jobs : {"1", "8"}) {
            for (const std::string &unicode : encodings) {
                for (const bool decoding : {true, false}) {
                    SCOPED_TRACE(std::to_string(limit / kib) + " KiB of stack, -j " + jobs + ", " +
                                 (decoding ? "CP949 to " + unicode : unicode + " to CP949"));
                    const std::string from = decoding ? "CP949" : unicode;
                    const std::string to = decoding ? unicode : "CP949";
                    const auto r = hangul_cli_test::run_command_limited(
                        {{RLIMIT_STACK, limit}}, {"-j", jobs, "-f", from, "-t", to, "-o", dir.path("out"), dir.path(from)});
                    EXPECT_EQ(r.status, 0) << r.err;
                    EXPECT_TRUE(read_file(dir.path("out")) == read_file(dir.path(to))) << "output differs";
                }
            }
        }
    }
}

// Runs the command with one standard descriptor closed; returns the exit status.
int run_with_closed(int closed_fd, const std::vector<std::string> &args) {
    hangul_test::process_setup setup;
    setup.closed_fd = closed_fd;
    return hangul_test::run_process(HANGUL_ICONV_COMMAND, args, setup).status;
}

// A closed descriptor is taken by the next file the command opens. The temporary output file
// must not become standard input (read back as empty text) or standard error (the messages
// written into OUTPUT).
TEST(faults, closed_standard_descriptors_never_reach_the_output) {
    const temporary_folder dir;
    write_file(dir.path("bad"), "A\xC7\x41" "B");  // C7 41 is invalid; -c skips its first byte
    write_file(dir.path("out"), "old");

    EXPECT_EQ(run_with_closed(0, {"-f", "CP949", "-t", "UTF-8", "-o", dir.path("out")}), 1);
    EXPECT_EQ(read_file(dir.path("out")), "old");

    EXPECT_EQ(run_with_closed(2, {"-c", "-f", "CP949", "-t", "UTF-8", "-o", dir.path("out"), dir.path("bad")}), 1);
    EXPECT_EQ(read_file(dir.path("out")), "AAB");

    EXPECT_EQ(run_with_closed(1, {"-f", "CP949", "-t", "UTF-8", dir.path("bad")}), 1);
    EXPECT_EQ(read_file(dir.path("bad")), "A\xC7\x41" "B");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"bad", "out"})) << "a temporary file was left behind";
}

}  // namespace
