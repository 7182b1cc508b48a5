// The one runner of programs for the tests: a program run as a user runs it, given arguments
// and standard input, with its standard output and standard error captured (or standard output
// sent to a file or to a pipe that nobody reads), as another user or under resource limits, and
// what it left: its exit status, its output and its peak memory.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace hangul_test {

struct process_result {
    int status;  // the exit status, 128 + the signal that ended it, or 127 when it could not run
    std::string out;
    std::string err;
    long peak_memory_kib = 0;  // the most resident memory it held (ru_maxrss)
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

// A resource limit (setrlimit) that the child sets, soft and hard alike.
struct resource_limit {
    int resource;  // RLIMIT_AS, RLIMIT_STACK, ...
    unsigned long value;
};

struct user_ids {
    uid_t user;
    gid_t group;
};

// How the program runs: its standard input (a text, or the caller's descriptor, whose offset it
// then shares), where its standard output goes, and what it changes about itself first: the
// user it runs as (from root; its streams are open before, so it needs no access to their
// folder), its resource limits, and a standard descriptor that it starts without.
struct process_setup {
    std::string stdin_data;
    int stdin_fd = -1;  // instead of stdin_data when not -1
    stdout_target out = stdout_target::captured();
    std::optional<user_ids> as;
    std::vector<resource_limit> limits;
    int closed_fd = -1;  // 0, 1 or 2: closed when the program starts
};

process_result run_process(const std::string &program, const std::vector<std::string> &args,
                           const process_setup &setup = {});

// A program started with its standard input on a pipe that the caller writes and closes, its
// standard output inherited or, when asked, on a pipe that the caller reads, and its standard
// error inherited or on a descriptor of the caller's.
struct running_process {
    pid_t pid;
    int stdin_fd;
    int stdout_fd = -1;
};
running_process start_process(const std::string &program, const std::vector<std::string> &args,
                              bool pipe_stdout = false, int stderr_fd = -1);
// Closes the program's pipes and waits for it to end; returns its exit status, or 128 + the
// signal that ended it.
int wait_for(const running_process &process);

}  // namespace hangul_test
