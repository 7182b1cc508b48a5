// Runs the built hangul-iconv as a user does, through the tests' one runner of programs: given
// arguments and standard input, with its standard output and standard error captured (or
// standard output sent to a file or a closed pipe), and reports the exit status.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"

namespace hangul_cli_test {

using hangul_test::process_result;
using hangul_test::read_file;
using hangul_test::resource_limit;
using hangul_test::running_process;
using hangul_test::stdout_target;
using hangul_test::temporary_folder;
using hangul_test::wait_for;
using hangul_test::write_file;

process_result run_command(const std::vector<std::string> &args, const std::string &stdin_data = "",
                           const stdout_target &out = stdout_target::captured());
// The same with standard input on a descriptor of the caller's, whose offset the command shares.
process_result run_command_on(int stdin_fd, const std::vector<std::string> &args,
                              const stdout_target &out = stdout_target::captured());
// The same with standard input a pipe, which a process of its own fills with the bytes of the
// file at stdin_path and then closes.
process_result run_command_piped(const std::string &stdin_path, const std::vector<std::string> &args,
                                 const stdout_target &out = stdout_target::captured());

// The same run as another user (from root), its standard input a file that the user may read;
// the status is 127 when the command cannot be run so.
process_result run_command_as(uid_t user, gid_t group, const std::vector<std::string> &args,
                              const std::string &stdin_data = "");

// The same run with resource limits (setrlimit) set in the child, soft and hard alike.
process_result run_command_limited(const std::vector<resource_limit> &limits, const std::vector<std::string> &args);

// A command started with its standard input on a pipe that the caller writes and closes, its
// standard output inherited or, when asked, on a pipe that the caller reads, and its standard
// error inherited or on a descriptor of the caller's.
running_process start_command(const std::vector<std::string> &args, bool pipe_stdout = false, int stderr_fd = -1);

// The command runs in the C locale, whatever the caller's, unless a test sets another for a
// scope with this.
class scoped_locale {
public:
    explicit scoped_locale(const char *name);
    ~scoped_locale();
    scoped_locale(const scoped_locale &) = delete;
    scoped_locale &operator=(const scoped_locale &) = delete;
};

}  // namespace hangul_cli_test
