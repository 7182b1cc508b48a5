// Where the output goes: -o through a temporary file that replaces OUTPUT only after a
// successful run, and write errors (a full device, a closed pipe) reported with status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <string>
#include <vector>

#include "run_command.hpp"
#include "texts.hpp"

namespace {

using hangul_cli_test::ga_cp949;
using hangul_cli_test::ga_utf8;
using hangul_cli_test::read_file;
using hangul_cli_test::run_command;
using hangul_cli_test::temporary_folder;
using hangul_cli_test::write_file;

TEST(output_file, writes_output_and_nothing_to_standard_output) {
    const temporary_folder dir;
    const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", dir.path("out")}, ga_cp949);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir.path("out")), ga_utf8);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out"});
}

TEST(output_file, a_failed_run_leaves_an_existing_output_untouched) {
    const temporary_folder dir;
    write_file(dir.path("out"), "precious");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-f", "CP949", "-t", "UTF-8", "-o", dir.path("out")},              // invalid input
          std::vector<std::string>{"-f", "CP949", "-t", "UTF-8", "-o", dir.path("out"), dir.path("absent")}}) {
        const auto r = run_command(args, "A\xC7\x41");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err, "");
        EXPECT_EQ(read_file(dir.path("out")), "precious");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out"}) << "a temporary file was left behind";
    }
    // A usage error never reaches the output either.
    EXPECT_EQ(run_command({"-f", "UTF-16", "-t", "UTF-8", "-o", dir.path("out")}).status, 2);
    EXPECT_EQ(read_file(dir.path("out")), "precious");
}

TEST(output_file, may_name_the_input_and_keeps_its_permissions) {
    const temporary_folder dir;
    const std::string text = dir.path("text");
    write_file(text, "A" + ga_cp949);
    ASSERT_EQ(chmod(text.c_str(), 0640), 0);
    const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", text, text});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(text), "A" + ga_utf8);
    struct stat st {};
    ASSERT_EQ(stat(text.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(output_file, with_omitted_characters_the_output_is_still_written) {
    const temporary_folder dir;
    write_file(dir.path("out"), "old");
    const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-c", "-s", "-o", dir.path("out")}, "\xC7\x41");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir.path("out")), "A");
}

TEST(output_file, a_folder_that_does_not_exist_is_reported) {
    const temporary_folder dir;
    const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", dir.path("absent/out")}, "A");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hangul-iconv: cannot create a temporary file in " + dir.path("absent") + " for " +
                         dir.path("absent/out") + ": No such file or directory\n");
}

// A run ended by a signal while it waits for more input takes its temporary file with it.
TEST(output_file, a_signal_leaves_no_temporary_file_and_the_old_output) {
    const temporary_folder dir;
    write_file(dir.path("out"), "old");
    const auto command = hangul_cli_test::start_command({"-f", "CP949", "-t", "UTF-8", "-o", dir.path("out")});
    ASSERT_EQ(write(command.stdin_fd, "A", 1), 1);
    for (int tries = 0; dir.entries().size() < 2 && tries < 6000; ++tries) usleep(10000);
    ASSERT_EQ(dir.entries().size(), 2u) << "no temporary file appeared";
    kill(command.pid, SIGTERM);
    EXPECT_EQ(hangul_cli_test::wait_for(command), 128 + SIGTERM);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out"});
    EXPECT_EQ(read_file(dir.path("out")), "old");
}

TEST(write_errors, a_full_device_is_reported_with_the_systems_message) {
    auto r = run_command({"-f", "CP949", "-t", "UTF-8"}, "A", hangul_cli_test::stdout_target::file("/dev/full"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hangul-iconv: write error on standard output: No space left on device\n");
    r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", "/dev/full"}, "A");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hangul-iconv: write error on /dev/full: No space left on device\n");
}

TEST(write_errors, a_closed_pipe_is_a_write_error_not_a_signal) {
    const auto r = run_command({"-f", "CP949", "-t", "UTF-8"}, "A", hangul_cli_test::stdout_target::pipe_without_reader());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hangul-iconv: write error on standard output: Broken pipe\n");
}

}  // namespace
