/*
 * Runs the built command for the tests. Each run_command function describes its standard input,
 * output, user or limits in a process_setup and gets the finished result through one helper, while
 * start_command hands back a process that the caller drives. They share the environment variable
 * LC_ALL, set to C at static initialisation, which scoped_locale changes for a while.
 */
#include "run_command.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace hangul_cli_test {

namespace {

// The commands inherit it: nothing in a test depends on the locale of whoever runs it.
[[maybe_unused]] const bool c_locale = setenv("LC_ALL", "C", 1) == 0;

process_result run(const std::vector<std::string> &args, const hangul_test::process_setup &setup) {
    return hangul_test::run_process(HANGUL_ICONV_COMMAND, args, setup);
}

}  // namespace

scoped_locale::scoped_locale(const char *name) { setenv("LC_ALL", name, 1); }
// Goes back to C and not to the value before, so an inner scope also ends the locale of an outer
// one.
scoped_locale::~scoped_locale() { setenv("LC_ALL", "C", 1); }

process_result run_command(const std::vector<std::string> &args, const std::string &stdin_data, const stdout_target &out) {
    return run(args, {stdin_data, -1, out, {}, {}});
}

process_result run_command_on(int stdin_fd, const std::vector<std::string> &args, const stdout_target &out) {
    return run(args, {"", stdin_fd, out, {}, {}});
}

process_result run_command_piped(const std::string &stdin_path, const std::vector<std::string> &args,
                                 const stdout_target &out) {
    // Close-on-exec keeps the command from inheriting the writing end, which would hold back its
    // own end of input.
    int fed[2];
    if (pipe2(fed, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // A pipe holds only a limited amount, so a parent that wrote a large file before starting the
    // command would block for good.
    const pid_t feeder = fork();
    if (feeder < 0) throw std::runtime_error("fork failed");
    if (feeder == 0) {
        close(fed[0]);  // so that the pipe breaks when the command stops reading
        const int in = open(stdin_path.c_str(), O_RDONLY);
        char block[65536];
        for (ssize_t n; in >= 0 && (n = read(in, block, sizeof block)) > 0;)
            if (write(fed[1], block, static_cast<std::size_t>(n)) != n) break;
        // Leaves without exit handlers or a flush of the output buffers copied from the test.
        _exit(0);
    }
    // The command sees the end of its input only when no process holds the writing end.
    close(fed[1]);
    const process_result result = run(args, {"", fed[0], out, {}, {}});
    // Closed before the wait: with no reader left, a feeder still blocked in a write fails and
    // ends.
    close(fed[0]);
    waitpid(feeder, nullptr, 0);
    return result;
}

process_result run_command_as(uid_t user, gid_t group, const std::vector<std::string> &args, const std::string &stdin_data) {
    return run(args, {stdin_data, -1, stdout_target::captured(), hangul_test::user_ids{user, group}, {}});
}

process_result run_command_limited(const std::vector<resource_limit> &limits, const std::vector<std::string> &args) {
    return run(args, {"", -1, stdout_target::captured(), {}, limits});
}

running_process start_command(const std::vector<std::string> &args, bool pipe_stdout, int stderr_fd) {
    return hangul_test::start_process(HANGUL_ICONV_COMMAND, args, pipe_stdout, stderr_fd);
}

}  // namespace hangul_cli_test
