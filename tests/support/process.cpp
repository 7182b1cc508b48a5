/*
 * Runs programs in two ways. run_process gives the child files or the caller's descriptor, waits
 * for it and reads the captured output back. start_process connects pipes and returns at once, and
 * the caller finishes with wait_for, which closes the pipes and collects the exit status. Both
 * build the argument vector before forking, and in both a child that cannot execute the program
 * exits with 127.
 */
#include "process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "files.hpp"

namespace hangul_test {

namespace {

// The argument vector of program, made before a fork: the child only calls the system.
class argument_vector {
  public:
    // The pointers refer into strings_, so they are taken only after the insertion, which moves
    // the strings. The closing null ends the list for execv.
    argument_vector(const std::string &program, const std::vector<std::string> &args) : strings_(args) {
        strings_.insert(strings_.begin(), program);
        for (std::string &s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    char *const *get() const { return pointers_.data(); }
    const char *program() const { return pointers_[0]; }

  private:
    std::vector<std::string> strings_;
    std::vector<char *> pointers_;
};

// A program ended by signal 9 gives 137, as a shell reports it.
int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

pid_t checked_fork() {
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    return pid;
}

}  // namespace

process_result run_process(const std::string &program, const std::vector<std::string> &args,
                           const process_setup &setup) {
    // Files rather than pipes for the output streams: no deadlock, whatever the sizes.
    const temporary_folder io;
    const argument_vector argv(program, args);
    const std::string stdin_path = io.path("stdin"), stdout_path = io.path("stdout"), stderr_path = io.path("stderr");
    const std::string out_path = setup.out.path.empty() ? stdout_path : setup.out.path;
    int in = setup.stdin_fd;
    if (in < 0) {
        write_file(stdin_path, setup.stdin_data);
        in = open(stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) throw std::runtime_error("cannot open " + stdin_path);
    }
    int closed_pipe[2] = {-1, -1};
    if (setup.out.closed_pipe) {
        if (pipe(closed_pipe) != 0) throw std::runtime_error("pipe failed");
        close(closed_pipe[0]);  // before the fork, so that no reader exists at any time
    }

    const pid_t pid = checked_fork();
    if (pid == 0) {
        const int out = setup.out.closed_pipe
                            ? closed_pipe[1]
                            : open(out_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (setup.out.append ? O_APPEND : O_TRUNC), 0644);
        const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_TRUNC, 0644);
        // dup2 clears close-on-exec on the copies, so the program keeps descriptors 0, 1 and 2
        // while the originals opened with O_CLOEXEC vanish at execv.
        if (out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
        if (setup.closed_fd >= 0) close(setup.closed_fd);
        // Groups go first and the user last: once setuid has given up root, the process may no
        // longer change its groups.
        if (setup.as && (setgroups(0, nullptr) != 0 || setgid(setup.as->group) != 0 || setuid(setup.as->user) != 0))
            _exit(127);
        // Set after the change of user, so a value above the current hard limit fails for an
        // ordinary user and ends in 127.
        for (const resource_limit &l : setup.limits) {
            const rlimit value{l.value, l.value};
            if (setrlimit(l.resource, &value) != 0) _exit(127);
        }
        execv(argv.program(), argv.get());
        _exit(127);
    }
    if (setup.out.closed_pipe) close(closed_pipe[1]);
    if (setup.stdin_fd < 0) close(in);
    int wait_status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, where getrusage would give the largest peak among
    // all children waited for.
    wait4(pid, &wait_status, 0, &usage);
    process_result result{exit_status(wait_status), "", "", usage.ru_maxrss};
    if (setup.out.path.empty() && !setup.out.closed_pipe) result.out = read_file(stdout_path);
    result.err = read_file(stderr_path);
    return result;
}

running_process start_process(const std::string &program, const std::vector<std::string> &args, bool pipe_stdout,
                              int stderr_fd) {
    const argument_vector argv(program, args);
    int stdin_pipe[2], stdout_pipe[2] = {-1, -1};
    // Close-on-exec matters here: a program that inherited the write end of its own input pipe
    // would never see the end of its input.
    if (pipe2(stdin_pipe, O_CLOEXEC) != 0 || (pipe_stdout && pipe2(stdout_pipe, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe failed");
    const pid_t pid = checked_fork();
    if (pid == 0) {
        dup2(stdin_pipe[0], 0);
        if (pipe_stdout) dup2(stdout_pipe[1], 1);
        if (stderr_fd >= 0) dup2(stderr_fd, 2);
        execv(argv.program(), argv.get());
        _exit(127);
    }
    // The parent drops the child's ends. If it kept the write end of the output pipe, reading that
    // pipe to its end would never finish.
    close(stdin_pipe[0]);
    if (pipe_stdout) close(stdout_pipe[1]);
    return {pid, stdin_pipe[1], stdout_pipe[0]};
}

int wait_for(const running_process &process) {
    // Closing the input first lets a program that reads to the end of its input finish; waiting
    // first could hang. Output must be read before this call: a program still writing to the
    // closed pipe gets SIGPIPE, which shows as 141 if it ends it.
    close(process.stdin_fd);
    if (process.stdout_fd >= 0) close(process.stdout_fd);
    int wait_status = 0;
    waitpid(process.pid, &wait_status, 0);
    return exit_status(wait_status);
}

}  // namespace hangul_test
