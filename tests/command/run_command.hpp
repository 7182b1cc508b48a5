// Runs the built hangul-iconv as a user does: given arguments and standard input, with its
// standard output and standard error captured (or standard output sent to a file or a closed
// pipe), and reports the exit status.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace hangul_cli_test {

struct command_result {
    int status;  // the exit status, or 128 + the signal that ended the command
    std::string out;
    std::string err;
    long peak_memory_kib = 0;  // the most resident memory the command held (ru_maxrss)
};

// Where standard output goes: captured (the default), a file (emptied, or appended to as >>
// does), or a pipe that nobody reads.
struct stdout_target {
    std::string path;
    bool closed_pipe = false;
    bool append = false;
    static stdout_target captured() { return {}; }
    static stdout_target file(std::string path) { return {std::move(path), false, false}; }
    static stdout_target appended_to(std::string path) { return {std::move(path), false, true}; }
    static stdout_target pipe_without_reader() { return {"", true, false}; }
};

command_result run_command(const std::vector<std::string> &args, const std::string &stdin_data = "",
                           const stdout_target &out = stdout_target::captured());
// The same with standard input on a descriptor of the caller's, whose offset the command shares.
command_result run_command_on(int stdin_fd, const std::vector<std::string> &args,
                              const stdout_target &out = stdout_target::captured());
// The same with standard input a pipe, which a process of its own fills with the bytes of the
// file at stdin_path and then closes.
command_result run_command_piped(const std::string &stdin_path, const std::vector<std::string> &args,
                                 const stdout_target &out = stdout_target::captured());

// The same run as another user (from root), its standard input a file that the user may read;
// the status is 127 when the command cannot be run so.
command_result run_command_as(uid_t user, gid_t group, const std::vector<std::string> &args,
                              const std::string &stdin_data = "");

// The same run with resource limits (setrlimit) set in the child, soft and hard alike.
struct resource_limit {
    int resource;  // RLIMIT_AS, RLIMIT_STACK, ...
    unsigned long value;
};
command_result run_command_limited(const std::vector<resource_limit> &limits, const std::vector<std::string> &args);

// A command started with its standard input on a pipe that the caller writes and closes, its
// standard output inherited or, when asked, on a pipe that the caller reads, and its standard
// error inherited or on a descriptor of the caller's.
struct running_command {
    int pid;
    int stdin_fd;
    int stdout_fd = -1;
};
running_command start_command(const std::vector<std::string> &args, bool pipe_stdout = false, int stderr_fd = -1);
// Waits for the command to end, closing its pipes; returns its exit status, or 128 + the
// signal that ended it.
int wait_for(const running_command &command);

// The command runs in the C locale, whatever the caller's, unless a test sets another for a
// scope with this.
class scoped_locale {
public:
    explicit scoped_locale(const char *name);
    ~scoped_locale();
    scoped_locale(const scoped_locale &) = delete;
    scoped_locale &operator=(const scoped_locale &) = delete;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content);

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class temporary_folder {
public:
    temporary_folder();
    ~temporary_folder();
    temporary_folder(const temporary_folder &) = delete;
    temporary_folder &operator=(const temporary_folder &) = delete;
    std::string path(const std::string &name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

}  // namespace hangul_cli_test
