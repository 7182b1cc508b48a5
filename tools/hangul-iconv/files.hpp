// The command's inputs and output: file descriptors as byte sources and sinks, and an output
// file that is written beside its final name and renamed over it only when the run succeeded.
#pragma once

#include "convert.hpp"

#include <sys/stat.h>

#include <optional>
#include <string>

namespace hangul_iconv_cli {

class fd_source final : public byte_source {
public:
    explicit fd_source(int fd) : fd_(fd) {}
    ssize_t read(char *data, std::size_t size) override;

private:
    int fd_;
};

class fd_sink final : public byte_sink {
public:
    explicit fd_sink(int fd) : fd_(fd) {}
    bool write(const char *data, std::size_t size) override;
    bool write_pieces(std::span<const std::span<const char>> pieces) override;  // with writev

private:
    int fd_;
};

// Where the converted text goes: standard output, or OUTPUT. OUTPUT is written through symbolic
// links to the file they name, existing or not. A regular file there (or none) is written to a
// temporary file in its folder, which replaces it on commit with its owner, group, mode, ACL and
// extended attributes (attributes.hpp), so a failed run leaves it untouched and OUTPUT may be one
// of the inputs; a regular file that the caller could not write, whose owner or access could not
// be kept or that has other hard links is refused. A new OUTPUT gets the permissions that
// open(2) gives a file created with mode 0666: the umask's, or the folder's default ACL's.
// A name that stands for a descriptor (/dev/stdout, /proc/self/fd/N), a device, a FIFO or a
// socket is written directly and never replaced.
class output_target {
public:
    output_target() = default;
    output_target(const output_target &) = delete;
    output_target &operator=(const output_target &) = delete;
    ~output_target();

    // Opens standard output (no path) or OUTPUT. Returns false with a message.
    bool open(const std::optional<std::string> &path, std::string &message);
    byte_sink &sink() { return sink_; }
    // The name for messages: "standard output" or OUTPUT.
    const std::string &name() const { return name_; }
    // Whether an input with this status is the regular file that the output is written into
    // directly, so that converting it would read what it writes.
    bool is_written_into(const struct stat &input) const;
    // Finishes the output: flushes and closes it, and renames the temporary file over OUTPUT.
    // Returns false with a message, the temporary file removed.
    bool commit(std::string &message);

private:
    bool attach_directly();
    bool open_directly(const std::string &path, int flags, std::string &message);
    bool open_replacement(const std::string &path, const struct stat *existing, std::string &message);

    int fd_ = 1;
    fd_sink sink_{1};
    std::string name_ = "standard output";
    std::string final_path_;
    std::string temporary_path_;
    int pending_place_ = -1;  // where a signal handler finds temporary_path_, or none
    std::optional<mode_t> mode_;  // the old file's, for its replacement; a new file keeps its own
    std::optional<std::string> capabilities_;  // the old file's, which writing would clear
    std::optional<struct stat> direct_file_;  // the regular file written directly, if any
};

// open(2) without O_CREAT, tried again when a signal that the process handles interrupts it, as
// one can while a FIFO waits for its other end.
int open_retrying(const std::string &path, int flags);

// Removes the temporary files of the OUTPUTs being written, if there are any, for a process
// that ends at once (a signal, or no memory left to report with). Allocates nothing.
void remove_pending_temporary();

}  // namespace hangul_iconv_cli
