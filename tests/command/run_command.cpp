#include "run_command.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hangul_cli_test {

namespace {

// The commands inherit it: nothing in a test depends on the locale of whoever runs it.
[[maybe_unused]] const bool c_locale = setenv("LC_ALL", "C", 1) == 0;

}  // namespace

scoped_locale::scoped_locale(const char *name) { setenv("LC_ALL", name, 1); }
scoped_locale::~scoped_locale() { setenv("LC_ALL", "C", 1); }

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary) << content;
}

temporary_folder::temporary_folder() {
    char pattern[] = "/tmp/hangul-iconv-cli-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temporary_folder::~temporary_folder() { std::filesystem::remove_all(path_); }

std::vector<std::string> temporary_folder::entries() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

[[noreturn]] void exec_command(const std::vector<std::string> &args) {
    std::vector<char *> argv{const_cast<char *>(HANGUL_ICONV_COMMAND)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(HANGUL_ICONV_COMMAND, argv.data());
    _exit(127);
}

int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace

running_command start_command(const std::vector<std::string> &args, bool pipe_stdout, int stderr_fd) {
    int stdin_pipe[2], stdout_pipe[2] = {-1, -1};
    if (pipe2(stdin_pipe, O_CLOEXEC) != 0 || (pipe_stdout && pipe2(stdout_pipe, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(stdin_pipe[0], 0);
        if (pipe_stdout) dup2(stdout_pipe[1], 1);
        if (stderr_fd >= 0) dup2(stderr_fd, 2);
        exec_command(args);
    }
    close(stdin_pipe[0]);
    if (pipe_stdout) close(stdout_pipe[1]);
    return {pid, stdin_pipe[1], stdout_pipe[0]};
}

int wait_for(const running_command &command) {
    close(command.stdin_fd);
    if (command.stdout_fd >= 0) close(command.stdout_fd);
    int wait_status = 0;
    waitpid(command.pid, &wait_status, 0);
    return exit_status(wait_status);
}

namespace {

struct user_ids {
    uid_t user;
    gid_t group;
};

// What the child changes about itself before it runs the command.
struct child_setup {
    std::optional<user_ids> as;
    std::vector<resource_limit> limits;
};

command_result run(int stdin_fd, const std::vector<std::string> &args, const stdout_target &target,
                   const child_setup &setup);

command_result run_with_input(const std::string &stdin_data, const std::vector<std::string> &args,
                              const stdout_target &target, const child_setup &setup) {
    const temporary_folder io;
    write_file(io.path("stdin"), stdin_data);
    const int in = open(io.path("stdin").c_str(), O_RDONLY | O_CLOEXEC);
    const command_result result = run(in, args, target, setup);
    close(in);
    return result;
}

}  // namespace

command_result run_command(const std::vector<std::string> &args, const std::string &stdin_data, const stdout_target &target) {
    return run_with_input(stdin_data, args, target, {});
}

command_result run_command_on(int stdin_fd, const std::vector<std::string> &args, const stdout_target &target) {
    return run(stdin_fd, args, target, {});
}

command_result run_command_piped(const std::string &stdin_path, const std::vector<std::string> &args,
                                 const stdout_target &target) {
    int fed[2];
    if (pipe2(fed, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t feeder = fork();
    if (feeder < 0) throw std::runtime_error("fork failed");
    if (feeder == 0) {
        close(fed[0]);  // so that the pipe breaks when the command stops reading
        const int in = open(stdin_path.c_str(), O_RDONLY);
        char block[65536];
        for (ssize_t n; in >= 0 && (n = read(in, block, sizeof block)) > 0;)
            if (write(fed[1], block, static_cast<std::size_t>(n)) != n) break;
        _exit(0);
    }
    close(fed[1]);
    const command_result result = run(fed[0], args, target, {});
    close(fed[0]);
    waitpid(feeder, nullptr, 0);
    return result;
}

command_result run_command_as(uid_t user, gid_t group, const std::vector<std::string> &args, const std::string &stdin_data) {
    return run_with_input(stdin_data, args, stdout_target::captured(), {user_ids{user, group}, {}});
}

command_result run_command_limited(const std::vector<resource_limit> &limits, const std::vector<std::string> &args) {
    return run_with_input("", args, stdout_target::captured(), {std::nullopt, limits});
}

namespace {

command_result run(int stdin_fd, const std::vector<std::string> &args, const stdout_target &target,
                   const child_setup &setup) {
    // Files rather than pipes for the output streams: no deadlock, whatever the sizes.
    const temporary_folder io;
    int closed_pipe[2] = {-1, -1};
    if (target.closed_pipe) {
        if (pipe(closed_pipe) != 0) throw std::runtime_error("pipe failed");
        close(closed_pipe[0]);  // before the fork, so that no reader exists at any time
    }

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const std::string out_path = target.path.empty() ? io.path("stdout") : target.path;
        const int out = target.closed_pipe ? closed_pipe[1]
                        : open(out_path.c_str(), O_WRONLY | O_CREAT | (target.append ? O_APPEND : O_TRUNC), 0644);
        const int err = open(io.path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(stdin_fd, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The three streams are open already, so the user needs no access to their folder.
        const auto &as = setup.as;
        if (as && (setgroups(0, nullptr) != 0 || setgid(as->group) != 0 || setuid(as->user) != 0)) _exit(127);
        for (const resource_limit &l : setup.limits) {
            const rlimit value{l.value, l.value};
            if (setrlimit(l.resource, &value) != 0) _exit(127);
        }
        exec_command(args);
    }
    if (target.closed_pipe) close(closed_pipe[1]);
    int wait_status = 0;
    struct rusage usage {};
    wait4(pid, &wait_status, 0, &usage);
    command_result result;
    result.status = exit_status(wait_status);
    result.peak_memory_kib = usage.ru_maxrss;
    result.out = target.path.empty() && !target.closed_pipe ? read_file(io.path("stdout")) : "";
    result.err = read_file(io.path("stderr"));
    return result;
}

}  // namespace

}  // namespace hangul_cli_test
