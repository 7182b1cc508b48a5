// Where the output goes: -o through a temporary file that replaces OUTPUT only after a
// successful run, and write errors (a full device, a closed pipe) reported with status 1.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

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

// As with iconv -o -: no file named "-" is made.
TEST(output_file, a_dash_is_standard_output) {
    const bool dash_before = access("-", F_OK) == 0;
    const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", "-"}, ga_cp949);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ga_utf8);
    EXPECT_EQ(access("-", F_OK) == 0, dash_before) << "a file named - was written";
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

// A name as long as a name may be (255 bytes: 85 Hangul syllables in UTF-8) is replaced like
// any other: the temporary file beside it takes a shorter name.
TEST(output_file, a_name_of_the_longest_length_is_replaced) {
    const temporary_folder dir;
    for (const std::size_t length : {247, 248, 255}) {
        const std::string name = dir.path(std::string(length, 'n'));
        write_file(name, "A" + ga_cp949);
        const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", name, name});
        EXPECT_EQ(r.status, 0) << length << ": " << r.err;
        EXPECT_EQ(read_file(name), "A" + ga_utf8) << length;
        EXPECT_EQ(dir.entries().size(), 1u) << "a temporary file was left behind";
        std::remove(name.c_str());
    }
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

// A name that stands for a descriptor, a FIFO or a device is written as it is: what the
// descriptor leads to (here a log opened by >>) is appended to, never replaced.
TEST(output_file, a_name_for_a_stream_is_written_directly_and_never_replaced) {
    const temporary_folder dir;
    const std::string log = dir.path("log");
    for (const char *name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        write_file(log, "old\n");
        struct stat before {}, after {};
        ASSERT_EQ(stat(log.c_str(), &before), 0);
        const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", name}, ga_cp949,
                                   hangul_cli_test::stdout_target::appended_to(log));
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(read_file(log), "old\n" + ga_utf8) << name;
        ASSERT_EQ(stat(log.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << name << " was replaced";
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"log"}) << name;
    }
    auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", "/dev/stderr"}, ga_cp949);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, ga_utf8);

    // Held open for reading and writing here, the FIFO never blocks the command.
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
    const int fifo = open(dir.path("fifo").c_str(), O_RDWR | O_NONBLOCK);
    r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", dir.path("fifo")}, ga_cp949);
    EXPECT_EQ(r.status, 0) << r.err;
    char got[16];
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(0, read(fifo, got, sizeof got)))), ga_utf8);
    close(fifo);
    struct stat st {};
    ASSERT_EQ(lstat(dir.path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", "/dev/null"}, ga_cp949);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Appending the output to an input would read what it writes until the disk is full: such an
// input is refused as cat refuses it, and the other inputs are still converted. OUTPUT of -o
// goes to a new file, so it may be an input.
TEST(input_is_output, is_refused_as_cat_does_and_the_other_inputs_converted) {
    const temporary_folder dir;
    const std::string text = dir.path("text"), other = dir.path("other");
    write_file(other, "1");
    struct refused_case {
        std::vector<std::string> args;
        bool on_standard_input;
        std::string name;
    };
    const refused_case cases[] = {
        {{text, other}, false, text},
        {{"-", other}, true, "standard input"},
        {{"-o", "/dev/stdout", other, text}, false, text},
    };
    for (const refused_case &c : cases) {
        write_file(text, "A" + ga_cp949);
        std::vector<std::string> args{"-f", "CP949", "-t", "UTF-8"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const int in = open(c.on_standard_input ? text.c_str() : "/dev/null", O_RDONLY | O_CLOEXEC);
        const auto r = hangul_cli_test::run_command_on(in, args, hangul_cli_test::stdout_target::appended_to(text));
        close(in);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "hangul-iconv: " + c.name + ": input file is output file\n");
        EXPECT_EQ(read_file(text), "A" + ga_cp949 + "1") << c.name;
    }
}

// Links: OUTPUT is written through symbolic links to the file they name, which is created
// when the link dangles; a file with other hard links is refused rather than split from them.
TEST(output_file, is_written_through_symbolic_links_and_keeps_hard_links_whole) {
    const temporary_folder dir;
    ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0755), 0);
    write_file(dir.path("sub/target"), ga_cp949);
    ASSERT_EQ(symlink("sub/target", dir.path("link").c_str()), 0);
    ASSERT_EQ(symlink("link", dir.path("link-to-link").c_str()), 0);
    ASSERT_EQ(symlink("sub/new", dir.path("dangling").c_str()), 0);
    for (const char *name : {"link", "link-to-link", "dangling"}) {
        const std::string target = std::string(name) == "dangling" ? "sub/new" : "sub/target";
        const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", dir.path(name)}, "A" + ga_cp949);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(read_file(dir.path(target)), "A" + ga_utf8) << name;
        struct stat st {};
        ASSERT_EQ(lstat(dir.path(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << name << " is no longer a link";
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"dangling", "link", "link-to-link", "sub"}));

    write_file(dir.path("text"), ga_cp949);
    ASSERT_EQ(link(dir.path("text").c_str(), dir.path("second-name").c_str()), 0);
    const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", dir.path("text"), dir.path("text")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hangul-iconv: cannot replace " + dir.path("text") +
                         ": it has 2 hard links, which a new file would break; redirect standard output to it "
                         "instead\n");
    EXPECT_EQ(read_file(dir.path("second-name")), ga_cp949);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"dangling", "link", "link-to-link", "second-name", "sub", "text"}));
}

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// In a sticky folder that anyone may write, such as /tmp, another user's symbolic link is not
// followed, as the kernel refuses it to > (fs.protected_symlinks): no one can plant a link that
// makes root's -o replace a file of its choosing.
TEST(output_file, another_users_link_in_a_sticky_folder_is_not_followed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the link to another user";
    const temporary_folder dir;
    ASSERT_EQ(chmod(dir.path("").c_str(), 01777), 0);
    write_file(dir.path("precious"), "old");
    ASSERT_EQ(symlink("precious", dir.path("planted").c_str()), 0);
    ASSERT_EQ(lchown(dir.path("planted").c_str(), nobody, nogroup), 0);
    const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", dir.path("planted")}, "A");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hangul-iconv: cannot open " + dir.path("planted") + ": Permission denied\n");
    EXPECT_EQ(read_file(dir.path("precious")), "old");
    // The folder's owner's own links are followed.
    ASSERT_EQ(lchown(dir.path("planted").c_str(), 0, 0), 0);
    EXPECT_EQ(run_command({"-f", "CP949", "-t", "UTF-8", "-o", dir.path("planted")}, "A").status, 0);
    EXPECT_EQ(read_file(dir.path("precious")), "A");
}

// A replaced file keeps its owner, group and mode (root may set any owner).
TEST(output_file, a_replaced_file_keeps_its_owner_group_and_mode) {
    const temporary_folder dir;
    const std::string text = dir.path("text");
    const bool root = geteuid() == 0;
    for (const mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{02750}}) {
        write_file(text, "A");
        if (root) {
            ASSERT_EQ(chown(text.c_str(), nobody, nogroup), 0);
        }
        ASSERT_EQ(chmod(text.c_str(), mode), 0);  // after chown, which clears the set-group-ID bit
        const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", text, text});
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(stat(text.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(st.st_uid, root ? nobody : geteuid());
        EXPECT_EQ(st.st_gid, root ? nogroup : getegid());
    }
}

// What the caller could not write with > is refused, and so is a file whose owner a
// replacement could not keep; a file of the caller's own is replaced. Run as nobody, from
// root, or as the user running the test, where only the read-only file of one's own applies.
TEST(output_file, refuses_a_file_the_caller_could_not_write_or_whose_owner_it_could_not_keep) {
    const temporary_folder dir;
    const bool root = geteuid() == 0;
    const uid_t user = root ? nobody : geteuid();
    const gid_t group = root ? nogroup : getegid();
    ASSERT_EQ(chmod(dir.path("").c_str(), 0777), 0);
    struct file_case {
        const char *name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        const char *refusal;  // nullptr: replaced
    };
    std::vector<file_case> cases{
        {"own", user, group, 0640, nullptr},
        {"own-read-only", user, group, 0444, "cannot open {}: Permission denied"},
    };
    if (root) {
        cases.push_back({"roots", 0, 0, 0644, "cannot open {}: Permission denied"});
        cases.push_back({"roots-group-writable", 0, nogroup, 0664,
                         "cannot replace {}: its owner and group cannot be kept: Operation not permitted"});
    }
    for (const file_case &c : cases) {
        const std::string path = dir.path(c.name);
        write_file(path, "A");
        if (root) {
            ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
        }
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const auto r = hangul_cli_test::run_command_as(user, group, {"-f", "CP949", "-t", "UTF-8", "-o", path}, ga_cp949);
        if (r.status == 127) GTEST_SKIP() << "the command cannot be run as user " << user;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
            EXPECT_EQ(read_file(path), ga_utf8) << c.name;
        } else {
            std::string message = c.refusal;
            message.replace(message.find("{}"), 2, path);
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(r.err, "hangul-iconv: " + message + "\n");
            EXPECT_EQ(read_file(path), "A") << c.name;
        }
    }
    EXPECT_EQ(dir.entries().size(), cases.size()) << "a temporary file was left behind";
}

TEST(write_errors, a_full_device_is_reported_with_the_systems_message) {
    auto r = run_command({"-f", "CP949", "-t", "UTF-8"}, "A", hangul_cli_test::stdout_target::file("/dev/full"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hangul-iconv: write error on standard output: No space left on device\n");
    r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", "/dev/full"}, "A");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hangul-iconv: write error on /dev/full: No space left on device\n");
}

// As with cat and iconv (hangul-iconv ... | head): a closed pipe ends the command by SIGPIPE, with
// no message, whether it converts a stream or a file in parallel parts or prints the list;
// when the caller ignores SIGPIPE, it is a write error like any other.
TEST(write_errors, a_closed_pipe_ends_the_command_quietly_unless_the_caller_ignores_sigpipe) {
    const temporary_folder dir;
    std::string big;
    while (big.size() < 4 * 1024 * 1024) big += "A" + ga_cp949 + "\n";  // cut into parts
    write_file(dir.path("big"), big);
    const std::vector<std::vector<std::string>> runs = {
        {"-f", "CP949", "-t", "UTF-8"},
        {"-j", "4", "-f", "CP949", "-t", "UTF-8", dir.path("big")},
        {"-l"},
    };
    for (const bool ignored : {false, true}) {
        void (*const previous)(int) = std::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
        for (const auto &args : runs) {
            SCOPED_TRACE(testing::PrintToString(args) + (ignored ? ", SIGPIPE ignored" : ""));
            const auto r = run_command(args, "A", hangul_cli_test::stdout_target::pipe_without_reader());
            EXPECT_EQ(r.status, ignored ? 1 : 128 + SIGPIPE);
            EXPECT_EQ(r.err, ignored ? "hangul-iconv: write error on standard output: Broken pipe\n" : "");
        }
        std::signal(SIGPIPE, previous);
    }
}

}  // namespace
