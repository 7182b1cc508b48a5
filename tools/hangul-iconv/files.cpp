#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace hangul_iconv_cli {

namespace {

// The temporary file to remove if a signal ends the run; a fixed buffer, for the handler.
char pending_temporary[PATH_MAX + 1];

extern "C" void remove_temporary_and_die(int signal_number) {
    if (pending_temporary[0] != '\0') unlink(pending_temporary);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void remove_temporary_on_signals(const std::string &path) {
    if (path.size() >= sizeof pending_temporary) return;
    std::memcpy(pending_temporary, path.c_str(), path.size() + 1);
    for (int s : {SIGHUP, SIGINT, SIGTERM}) std::signal(s, remove_temporary_and_die);
}

void forget_temporary() {
    for (int s : {SIGHUP, SIGINT, SIGTERM}) std::signal(s, SIG_DFL);
    pending_temporary[0] = '\0';
}

std::string system_text(int error_number) { return std::strerror(error_number); }

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

ssize_t fd_source::read(char *data, std::size_t size) { return ::read(fd_, data, size); }

bool fd_sink::write(const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

output_target::~output_target() {
    if (temporary_path_.empty()) return;
    close(fd_);
    unlink(temporary_path_.c_str());
    forget_temporary();
}

bool output_target::open(const std::string &path, std::string &message) {
    if (path.empty()) return true;
    name_ = path;
    final_path_ = path;
    struct stat st {};
    mode_t mode = new_file_mode();
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd_ < 0) {
                message = "cannot open " + path + ": " + system_text(errno);
                return false;
            }
            sink_ = fd_sink(fd_);
            return true;
        }
        // Replace the file that a symbolic link names, not the link.
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved) != nullptr) final_path_ = resolved;
        mode = st.st_mode & 07777;
    }
    const auto slash = final_path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : final_path_.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? final_path_ : final_path_.substr(slash + 1);
    std::string pattern = folder + "/." + base + ".XXXXXX";
    // No signal may come between creating the file and arranging for its removal.
    sigset_t ending_signals;
    sigset_t previous;
    sigemptyset(&ending_signals);
    for (int s : {SIGHUP, SIGINT, SIGTERM}) sigaddset(&ending_signals, s);
    sigprocmask(SIG_BLOCK, &ending_signals, &previous);
    const int fd = mkstemp(pattern.data());
    const int error = errno;
    if (fd >= 0) remove_temporary_on_signals(pattern);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        message = "cannot create a temporary file in " + folder + " for " + path + ": " + system_text(error);
        return false;
    }
    fd_ = fd;
    temporary_path_ = pattern;
    fchmod(fd_, mode);
    sink_ = fd_sink(fd_);
    return true;
}

bool output_target::commit(std::string &message) {
    message.clear();
    if (temporary_path_.empty()) {
        if (fd_ != 1 && close(fd_) != 0) {
            message = "write error on " + name_ + ": " + system_text(errno);
            return false;
        }
        return true;
    }
    // Data must be on disk before the rename makes it the only copy.
    const bool written = fsync(fd_) == 0 && close(fd_) == 0;
    fd_ = -1;
    if (!written) {
        message = "write error on " + name_ + ": " + system_text(errno);
    } else if (rename(temporary_path_.c_str(), final_path_.c_str()) != 0) {
        message = "cannot replace " + name_ + ": " + system_text(errno);
    }
    const bool replaced = message.empty();
    if (!replaced) unlink(temporary_path_.c_str());
    temporary_path_.clear();
    forget_temporary();
    return replaced;
}

}  // namespace hangul_iconv_cli
