#include "files.hpp"

#include "attributes.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

namespace hangul_iconv_cli {

namespace {

// The signals whose default action ends the run and that can come while it writes: from the
// terminal or another process, or from a resource limit (CPU time, file size).
constexpr int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

// The temporary files to remove if a signal ends the process, one place for each output being
// written at once: the command writes one, a program that runs conversions on several threads
// (the Python package) one for each. The handler reads them without a lock.
enum place_state : int { free_place, filling, pending, removing };
struct pending_place {
    std::atomic<int> state{free_place};
    char path[PATH_MAX + 1];
};
pending_place pending_places[16];

// Which ending signals remove the temporary files, while any is pending: only those that the
// process leaves to their default action, so that a signal that it ignores (nohup ignores
// SIGHUP) or handles itself (Python raises KeyboardInterrupt on SIGINT) stays its own.
std::mutex dispositions_mutex;
std::size_t places_taken = 0;  // guarded by dispositions_mutex
bool removes_on[std::size(ending_signals)];

extern "C" void remove_temporary_and_die(int signal_number) {
    remove_pending_temporary();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

bool acts_by(const struct sigaction &action, void (*handler)(int)) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == handler;
}

void take_ending_signals() {
    const std::lock_guard<std::mutex> lock(dispositions_mutex);
    if (places_taken++ != 0) return;
    struct sigaction remove {};
    remove.sa_handler = remove_temporary_and_die;
    sigemptyset(&remove.sa_mask);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        struct sigaction now {};
        removes_on[i] = sigaction(ending_signals[i], nullptr, &now) == 0 && acts_by(now, SIG_DFL) &&
                        sigaction(ending_signals[i], &remove, nullptr) == 0;
    }
}

// Gives back the default action, unless the process has set another meanwhile.
void give_back_ending_signals() {
    const std::lock_guard<std::mutex> lock(dispositions_mutex);
    if (--places_taken != 0) return;
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        struct sigaction now {};
        if (removes_on[i] && sigaction(ending_signals[i], nullptr, &now) == 0 && acts_by(now, remove_temporary_and_die))
            sigaction(ending_signals[i], &default_action, nullptr);
        removes_on[i] = false;
    }
}

// Keeps path for the handler. Returns its place, or -1 when it cannot be kept (a name that long,
// or more outputs at once than places).
int remove_temporary_on_signals(const std::string &path) {
    if (path.size() >= sizeof pending_places[0].path) return -1;
    for (std::size_t i = 0; i < std::size(pending_places); ++i) {
        int expected = free_place;
        if (!pending_places[i].state.compare_exchange_strong(expected, filling)) continue;
        std::memcpy(pending_places[i].path, path.c_str(), path.size() + 1);
        pending_places[i].state.store(pending);
        take_ending_signals();
        return static_cast<int>(i);
    }
    return -1;
}

void forget_temporary(int place) {
    if (place < 0) return;
    int expected = pending;
    // A place being removed stays so: the process is ending.
    pending_places[place].state.compare_exchange_strong(expected, free_place);
    give_back_ending_signals();
}

std::string system_text(int error_number) { return std::strerror(error_number); }

// Creates a new file for writing at `pattern`, whose last six characters (XXXXXX) become a name
// that no file has, as mkstemp does, but with `mode` as open(2) takes it: the umask, or the
// folder's default ACL, decides the file's permissions as for any new file.
int create_unique(std::string &pattern, mode_t mode) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::size_t at = pattern.size() - 6;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        unsigned char noise[6];
        if (getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
            // No entropy yet, early in boot: names tried in turn from the process's number.
            unsigned long n = static_cast<unsigned long>(getpid()) * 1000 + static_cast<unsigned long>(attempt);
            for (unsigned char &c : noise) {
                c = static_cast<unsigned char>(n % (sizeof letters - 1));
                n /= sizeof letters - 1;
            }
        }
        for (std::size_t i = 0; i < sizeof noise; ++i) pattern[at + i] = letters[noise[i] % (sizeof letters - 1)];
        const int fd = ::open(pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

std::string folder_of(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string base_of(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a name given as OUTPUT leads to once its symbolic links are followed.
struct output_place {
    enum kind_t { descriptor, other, regular, absent };
    kind_t kind = absent;
    std::string path;    // the link that stands for a descriptor, or the name of the file
    struct stat st {};   // regular: the file's status
};

// The symbolic links of /proc (/proc/self/fd/N, which /dev/stdout and /dev/fd/N lead to) stand
// for open files, not names: what they lead to is not to be replaced.
bool on_proc(const std::string &folder) {
    struct statfs fs {};
    return statfs(folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// The kernel follows a symbolic link in a sticky folder that anyone may write (such as /tmp)
// only for the link's owner or the folder's (fs.protected_symlinks), so that no other user's
// link redirects the write; following links by hand, the command keeps that rule.
bool may_follow(const struct stat &link, const std::string &folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return false;
    if ((st.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return link.st_uid == geteuid() || link.st_uid == st.st_uid;
}

// Follows the symbolic links of name one at a time, to the file where the output belongs.
bool find_output(const std::string &name, output_place &place, std::string &message) {
    std::string path = name;
    for (int links = 0; links <= 40; ++links) {
        place.path = path;
        if (lstat(path.c_str(), &place.st) != 0) {
            if (errno != ENOENT) break;
            place.kind = output_place::absent;  // also the target of a dangling link
            return true;
        }
        if (!S_ISLNK(place.st.st_mode)) {
            place.kind = S_ISREG(place.st.st_mode) ? output_place::regular : output_place::other;
            return true;
        }
        const std::string folder = folder_of(path);
        if (on_proc(folder)) {
            place.kind = output_place::descriptor;
            return true;
        }
        if (!may_follow(place.st, folder)) {
            errno = EACCES;
            break;
        }
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n < 0) break;
        if (static_cast<std::size_t>(n) == sizeof target) {
            errno = ENAMETOOLONG;
            break;
        }
        path = target[0] == '/' ? std::string(target, static_cast<std::size_t>(n))
                                : folder + "/" + std::string(target, static_cast<std::size_t>(n));
        errno = ELOOP;
    }
    message = "cannot open " + name + ": " + system_text(errno);
    return false;
}

// The number of this process's descriptor that a link of /proc stands for, or -1 for one of
// another process or one that is not a descriptor.
int own_descriptor(const std::string &link) {
    char folder[PATH_MAX];
    if (realpath(folder_of(link).c_str(), folder) == nullptr) return -1;
    const std::string pid = std::to_string(getpid());
    if (folder != "/proc/" + pid + "/fd" && folder != "/proc/" + pid + "/task/" + std::to_string(gettid()) + "/fd")
        return -1;
    const std::string number = base_of(link);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(number);
}

}  // namespace

int open_retrying(const std::string &path, int flags) {
    int fd = -1;
    do fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void remove_pending_temporary() {
    for (pending_place &place : pending_places) {
        int expected = pending;
        if (place.state.compare_exchange_strong(expected, removing)) unlink(place.path);
    }
}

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

bool fd_sink::write_pieces(std::span<const std::span<const char>> pieces) {
    std::size_t next = 0, done = 0;  // the first piece not wholly written, and how much of it is
    while (next < pieces.size()) {
        iovec vector[64];
        int count = 0;
        for (std::size_t i = next; i < pieces.size() && count < static_cast<int>(std::size(vector)); ++i) {
            const std::size_t from = i == next ? done : 0;
            vector[count++] = {const_cast<char *>(pieces[i].data() + from), pieces[i].size() - from};
        }
        const ssize_t n = ::writev(fd_, vector, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        auto left = static_cast<std::size_t>(n);
        for (; next < pieces.size() && left >= pieces[next].size() - done; ++next, done = 0)
            left -= pieces[next].size() - done;
        done += left;
    }
    return true;
}

output_target::~output_target() {
    if (temporary_path_.empty()) return;
    close(fd_);
    unlink(temporary_path_.c_str());
    forget_temporary(pending_place_);
}

bool output_target::open(const std::optional<std::string> &path, std::string &message) {
    if (!path) {
        struct stat st {};
        if (fstat(1, &st) == 0 && S_ISREG(st.st_mode)) direct_file_ = st;
        return true;
    }
    name_ = *path;
    output_place place;
    if (!find_output(*path, place, message)) return false;
    switch (place.kind) {
    case output_place::descriptor:
        if (const int own = own_descriptor(place.path); own >= 0) {
            // The same open file, at its offset and in its mode (>> appends), as the shell does.
            fd_ = fcntl(own, F_DUPFD_CLOEXEC, 3);
            if (fd_ < 0) {
                message = "cannot open " + name_ + ": " + system_text(errno);
                return false;
            }
            return attach_directly();
        }
        // Another process's descriptor cannot be shared; appending at least overwrites nothing.
        return open_directly(place.path, O_APPEND, message);
    case output_place::other: return open_directly(place.path, 0, message);
    case output_place::regular: return open_replacement(place.path, &place.st, message);
    case output_place::absent: return open_replacement(place.path, nullptr, message);
    }
    return false;
}

bool output_target::attach_directly() {
    sink_ = fd_sink(fd_);
    struct stat st {};
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) direct_file_ = st;
    return true;
}

bool output_target::open_directly(const std::string &path, int flags, std::string &message) {
    fd_ = open_retrying(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | flags);
    if (fd_ < 0) {
        message = "cannot open " + name_ + ": " + system_text(errno);
        return false;
    }
    return attach_directly();
}

bool output_target::open_replacement(const std::string &path, const struct stat *existing, std::string &message) {
    if (existing != nullptr) {
        if (existing->st_nlink > 1) {
            message = "cannot replace " + name_ + ": it has " + std::to_string(existing->st_nlink) +
                      " hard links, which a new file would break; redirect standard output to it instead";
            return false;
        }
        // The file is replaced, not opened, so the right to write it is checked as > would need it.
        if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            message = "cannot open " + name_ + ": " + system_text(errno);
            return false;
        }
    }
    const std::string folder = folder_of(path);
    // The output's own name, cut where a longer one would not be a name: a dot and ".XXXXXX" go round it.
    std::string pattern = folder + "/." + base_of(path).substr(0, NAME_MAX - 8) + ".XXXXXX";
    // No signal may come between creating the file and arranging for its removal.
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    for (int s : ending_signals) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    // A replacement is private until it has the old file's access; a new file is as open(2) makes one.
    const int fd = create_unique(pattern, existing != nullptr ? 0600 : 0666);
    const int error = errno;
    if (fd >= 0) pending_place_ = remove_temporary_on_signals(pattern);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd < 0) {
        message = "cannot create a temporary file in " + folder + " for " + name_ + ": " + system_text(error);
        return false;
    }
    // From here on the destructor removes the temporary file if the run does not commit it.
    fd_ = fd;
    temporary_path_ = pattern;
    final_path_ = path;
    sink_ = fd_sink(fd_);
    if (existing != nullptr) {
        struct stat own {};
        if (fstat(fd_, &own) != 0 ||
            ((own.st_uid != existing->st_uid || own.st_gid != existing->st_gid) &&
             fchown(fd_, existing->st_uid, existing->st_gid) != 0)) {
            message = "cannot replace " + name_ + ": its owner and group cannot be kept: " + system_text(errno);
            return false;
        }
        if (const std::string problem = copy_extended_attributes(path, fd_); !problem.empty()) {
            message = "cannot replace " + name_ + ": " + problem;
            return false;
        }
        mode_ = existing->st_mode & 07777;
        capabilities_ = capabilities_of(path);
    }
    return true;
}

bool output_target::is_written_into(const struct stat &input) const {
    return direct_file_ && direct_file_->st_dev == input.st_dev && direct_file_->st_ino == input.st_ino;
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
    // The mode and the capabilities are set once everything is written, since writing may clear
    // them (the set-user-ID and set-group-ID bits, as fchown does). Data must be on disk before
    // the rename makes it the only copy.
    keep_capabilities(fd_, capabilities_);
    if (mode_ && fchmod(fd_, *mode_) != 0) {
        message = "cannot set the permissions of " + name_ + ": " + system_text(errno);
    } else if (fsync(fd_) != 0) {
        message = "write error on " + name_ + ": " + system_text(errno);
    }
    const bool closed = close(fd_) == 0;
    fd_ = -1;
    if (!closed && message.empty()) {
        message = "write error on " + name_ + ": " + system_text(errno);
    } else if (message.empty() && rename(temporary_path_.c_str(), final_path_.c_str()) != 0) {
        message = "cannot replace " + name_ + ": " + system_text(errno);
    }
    const bool replaced = message.empty();
    if (!replaced) unlink(temporary_path_.c_str());
    temporary_path_.clear();
    forget_temporary(pending_place_);
    pending_place_ = -1;
    return replaced;
}

}  // namespace hangul_iconv_cli
