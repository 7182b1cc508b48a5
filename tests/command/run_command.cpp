#include "run_command.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hangul_cli_test {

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

running_command start_command(const std::vector<std::string> &args) {
    int stdin_pipe[2];
    if (pipe(stdin_pipe) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(stdin_pipe[0], 0);
        close(stdin_pipe[0]);
        close(stdin_pipe[1]);
        exec_command(args);
    }
    close(stdin_pipe[0]);
    return {pid, stdin_pipe[1]};
}

int wait_for(const running_command &command) {
    close(command.stdin_fd);
    int wait_status = 0;
    waitpid(command.pid, &wait_status, 0);
    return exit_status(wait_status);
}

command_result run_command(const std::vector<std::string> &args, const std::string &stdin_data, const stdout_target &target) {
    // Files rather than pipes for the three streams: no deadlock, whatever the sizes.
    const temporary_folder io;
    write_file(io.path("stdin"), stdin_data);
    int closed_pipe[2] = {-1, -1};
    if (target.closed_pipe) {
        if (pipe(closed_pipe) != 0) throw std::runtime_error("pipe failed");
        close(closed_pipe[0]);  // before the fork, so that no reader exists at any time
    }

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const std::string out_path = target.path.empty() ? io.path("stdout") : target.path;
        const int in = open(io.path("stdin").c_str(), O_RDONLY);
        const int out = target.closed_pipe ? closed_pipe[1] : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(io.path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        exec_command(args);
    }
    if (target.closed_pipe) close(closed_pipe[1]);
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    command_result result;
    result.status = exit_status(wait_status);
    result.out = target.path.empty() && !target.closed_pipe ? read_file(io.path("stdout")) : "";
    result.err = read_file(io.path("stderr"));
    return result;
}

}  // namespace hangul_cli_test
