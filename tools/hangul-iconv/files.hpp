// The command's inputs and output: file descriptors as byte sources and sinks, and an output
// file that is written beside its final name and renamed over it only when the run succeeded.
#pragma once

#include "convert.hpp"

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

private:
    int fd_;
};

// Where the converted text goes: standard output, or OUTPUT. A regular OUTPUT (or a new one)
// is written to a temporary file in the same folder, which replaces it on commit, so a failed
// run leaves it untouched and OUTPUT may be one of the inputs. Anything else that exists, such
// as a device or a pipe, is written directly.
class output_target {
public:
    output_target() = default;
    output_target(const output_target &) = delete;
    output_target &operator=(const output_target &) = delete;
    ~output_target();

    // Opens standard output (path empty) or OUTPUT. Returns false with a message.
    bool open(const std::string &path, std::string &message);
    byte_sink &sink() { return sink_; }
    // The name for messages: "standard output" or OUTPUT.
    const std::string &name() const { return name_; }
    // Finishes the output: flushes and closes it, and renames the temporary file over OUTPUT.
    // Returns false with a message, the temporary file removed.
    bool commit(std::string &message);

private:
    int fd_ = 1;
    fd_sink sink_{1};
    std::string name_ = "standard output";
    std::string final_path_;
    std::string temporary_path_;
};

}  // namespace hangul_iconv_cli
