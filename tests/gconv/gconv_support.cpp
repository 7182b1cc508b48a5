#include "gconv_support.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

extern char **environ;

namespace hangul_gconv_test {

void use_build_tree() {
    static std::once_flag once;
    std::call_once(once, [] { setenv("GCONV_PATH", HANGUL_GCONV_DIR, 1); });
}

descriptor::descriptor(const std::string &to, const std::string &from) {
    use_build_tree();
    errno = 0;
    cd_ = iconv_open(to.c_str(), from.c_str());
    open_errno_ = is_open() ? 0 : errno;
}

descriptor::~descriptor() {
    if (is_open()) iconv_close(cd_);
}

hangul_test::iconv_call descriptor::call() const {
    return [cd = cd_](const char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
        return iconv(cd, const_cast<char **>(in), in_left, out, out_left);
    };
}

hangul_test::outcome convert(const std::string &to, const std::string &from, const hangul_test::bytes &input) {
    const descriptor cd(to, from);
    if (!cd.is_open()) throw std::runtime_error("iconv_open(" + to + ", " + from + ") failed");
    return hangul_test::call_on_heap_copies(cd.call(), input, 8 * input.size() + 16);
}

namespace {

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string temporary_file() {
    char pattern[] = "/tmp/hangul-gconv-test-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return pattern;
}

}  // namespace

program_result run_program(const std::string &program, const std::vector<std::string> &args) {
    use_build_tree();
    const std::string out_path = temporary_file(), err_path = temporary_file();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int wait_status = 0;
    if (spawned == 0) waitpid(pid, &wait_status, 0);

    program_result r{spawned != 0 ? 127
                     : WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                              : 128 + WTERMSIG(wait_status),
                     "", ""};
    for (auto [path, text] : {std::pair{&out_path, &r.out}, std::pair{&err_path, &r.err}}) {
        const int fd = open(path->c_str(), O_RDONLY);
        if (fd >= 0) {
            *text = read_all(fd);
            close(fd);
        }
        unlink(path->c_str());
    }
    return r;
}

hangul_test::bytes to_bytes(const std::string &s) { return {s.begin(), s.end()}; }

}  // namespace hangul_gconv_test
