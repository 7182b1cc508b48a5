// Progress on standard error: asked for with --progress wherever standard error goes (-s
// does not hide it), shown unasked on a terminal for a stream, which has no known size; one
// line rewritten in place, cleared at the end, and never in the output. A stream that the test
// feeds keeps the conversion going until the line has appeared, so no test depends on time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "run_command.hpp"
#include "texts.hpp"

namespace {

using hangul_cli_test::ga_cp949;
using hangul_cli_test::ga_utf8;
using hangul_cli_test::read_file;
using hangul_cli_test::temporary_folder;

// Reads what the command writes to a descriptor until `seen` returns true, for at most 30 s.
std::string read_until(int fd, const std::function<bool(const std::string &)> &seen, std::string &text) {
    while (!seen(text)) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 30000) != 1) break;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Reads what is there already.
void drain(int fd, std::string &text) {
    for (pollfd ready{fd, POLLIN, 0}; poll(&ready, 1, 0) == 1;) {
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

bool shows_progress(const std::string &err) { return err.find("\rhangul-iconv: standard input: ") != std::string::npos; }

// Feeds lines until standard error shows the progress line, then ends the input; returns
// standard error's whole text once the command has ended, and checks the output.
std::string progress_of(const std::vector<std::string> &args, int err_read_fd, int err_write_fd) {
    std::signal(SIGPIPE, SIG_IGN);
    const auto command = hangul_cli_test::start_command(args, true, err_write_fd);
    close(err_write_fd);
    const std::string line = "A" + ga_cp949 + "\n", converted = "A" + ga_utf8 + "\n";
    std::string err, out;
    for (int lines = 1; lines <= 3000 && !shows_progress(err); ++lines) {
        EXPECT_EQ(write(command.stdin_fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        read_until(command.stdout_fd, [&](const std::string &o) { return o.size() >= lines * converted.size(); }, out);
        usleep(10000);  // a line now and then, as a slow writer sends them
        drain(err_read_fd, err);
    }
    EXPECT_TRUE(shows_progress(err)) << "no progress shown";
    close(command.stdin_fd);
    read_until(command.stdout_fd, [](const std::string &) { return false; }, out);
    EXPECT_EQ(hangul_cli_test::wait_for(command), 0);
    drain(err_read_fd, err);
    EXPECT_EQ(out.find("hangul-iconv"), std::string::npos) << "progress in the output";
    EXPECT_EQ(out.size() % converted.size(), 0u);
    return err;
}

// The line ends cleared: spaces over it and the cursor back at its start, with nothing else.
void expect_cleared(const std::string &err) {
    ASSERT_GE(err.size(), 2u);
    EXPECT_EQ(err.back(), '\r');
    const std::size_t last_line = err.rfind('\r', err.size() - 2);
    ASSERT_NE(last_line, std::string::npos);
    EXPECT_EQ(err.find_first_not_of(' ', last_line + 1), err.size() - 1) << testing::PrintToString(err);
    EXPECT_EQ(err.find('\n'), std::string::npos) << "a message beside the progress: " << testing::PrintToString(err);
    EXPECT_NE(err.find(" MB, "), std::string::npos);
    EXPECT_NE(err.find(" MB/s"), std::string::npos);
}

TEST(progress, asked_for_it_is_shown_in_a_file_and_in_spite_of_silence) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "-s" : "without -s");
        const temporary_folder dir;
        const int err_write = open(dir.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err_read = open(dir.path("err").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(err_write, 0);
        std::vector<std::string> args{"--progress", "-j", "4", "-f", "CP949", "-t", "UTF-8"};
        if (silent) args.push_back("-s");
        const std::string err = progress_of(args, err_read, err_write);
        close(err_read);
        expect_cleared(read_file(dir.path("err")));
        EXPECT_EQ(err, read_file(dir.path("err")));
    }
}

// A terminal as standard error: a stream's progress appears unasked once it has taken a second.
TEST(progress, a_terminal_shows_a_long_streams_progress_unasked) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string err =
            progress_of({"-j", jobs, "-f", "CP949", "-t", "UTF-8"}, master, fcntl(terminal, F_DUPFD_CLOEXEC, 3));
        expect_cleared(err);
    }
    close(terminal);
    close(master);
}

}  // namespace
