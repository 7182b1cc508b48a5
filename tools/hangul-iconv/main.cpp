// hangul-iconv: converts text between code page 949, UCS-2 and UTF-8 through the host layer.
#include "convert.hpp"
#include "files.hpp"
#include "parallel.hpp"

#include <hangul_iconv.h>
#include <hangul_iconv.hpp>

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace hangul_iconv_cli;

constexpr const char *program = "hangul-iconv";

// Exit statuses: success, a conversion or I/O failure, a usage error.
constexpr int exit_ok = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

struct options {
    std::string from;
    std::string to;
    std::string output;
    bool omit_invalid = false;
    bool silent = false;
    std::size_t jobs = 0;  // 0: as many as there are cores
    std::vector<std::string> inputs;
};

void complain(const std::string &message) { std::fprintf(stderr, "%s: %s\n", program, message.c_str()); }

int usage_error(const std::string &message) {
    complain(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return exit_usage;
}

void print_help() {
    std::printf(
        "Usage: %s -f FROM -t TO [-c] [-s] [-j N] [-o OUTPUT] [FILE...]\n"
        "       %s -l\n"
        "Convert text between Korean code page 949 (Unified Hangul Code), UCS-2 and UTF-8.\n"
        "\n"
        "  -f, --from-code=FROM  encoding of the input\n"
        "  -t, --to-code=TO      encoding of the output\n"
        "  -c                    omit invalid characters from the output (exit status 1)\n"
        "  -s, --silent          do not report invalid, omitted or incomplete input\n"
        "  -j, --jobs=N          convert a large FILE in N parallel parts (default: one per core)\n"
        "  -o, --output=OUTPUT   write to OUTPUT, replacing it only after a successful run\n"
        "  -l, --list            list the encodings and the conversions between them\n"
        "      --help            show this help and exit\n"
        "      --version         show the version and exit\n"
        "\n"
        "With no FILE, or when FILE is -, read standard input.\n"
        "Exit status: 0 on success, 1 when the input could not be converted or read, or the\n"
        "output could not be written, 2 for a usage error.\n",
        program, program);
}

void print_list() {
    std::printf("Encodings (canonical name, then aliases):\n");
    for (std::size_t i = 0; const char *const *names = hangul_iconv_encoding_names(i); ++i) {
        std::printf(" ");
        for (; *names != nullptr; ++names) std::printf(" %s", *names);
        std::printf("\n");
    }
    std::printf("Conversions (FROM -> TO):\n");
    const char *from = nullptr;
    const char *to = nullptr;
    for (std::size_t i = 0; hangul_iconv_pair(i, &from, &to) == 0; ++i) std::printf("  %s -> %s\n", from, to);
}

std::string hex_bytes(const std::string &bytes) {
    std::string text;
    char byte[4];
    for (const char c : bytes) {
        std::snprintf(byte, sizeof byte, text.empty() ? "%02X" : " %02X", static_cast<unsigned char>(c));
        text += byte;
    }
    return text;
}

std::string plural(std::uint64_t n, const char *word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Converts what fd delivers: a large regular file in parallel chunks, anything else as a stream.
range_result convert_fd(hangul_iconv_t cd, int fd, output_target &output, const options &opts) {
    struct stat st {};
    const std::optional<cut_rule> rule = cut_rule_for(opts.to, opts.from);
    const std::optional<chunk_plan> plan =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && rule
            ? plan_chunks(static_cast<std::uint64_t>(st.st_size), opts.jobs ? opts.jobs : available_cores())
            : std::nullopt;
    if (!plan) {
        fd_source source(fd);
        return convert_range(cd, source, 0, output.sink(), opts.omit_invalid);
    }
    const auto open = [&opts] { return hangul::iconv_handle(opts.to.c_str(), opts.from.c_str()); };
    return convert_file_in_chunks(fd, static_cast<std::uint64_t>(st.st_size), *rule, open, output.sink(),
                                  opts.omit_invalid, *plan);
}

// Converts one input to the output; returns false when the run must stop.
bool convert_input(hangul_iconv_t cd, const std::string &input, output_target &output, const options &opts,
                   bool &omitted_any) {
    const bool standard_input = input == "-";
    const std::string name = standard_input ? "standard input" : input;
    const int fd = standard_input ? 0 : open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        complain("cannot open " + name + ": " + std::strerror(errno));
        return false;
    }
    const range_result r = convert_fd(cd, fd, output, opts);
    if (!standard_input) close(fd);
    if (r.omitted > 0) {
        omitted_any = true;
        if (!opts.silent) {
            complain(name + ": omitted " + plural(r.omitted, "invalid character") + ", the first at byte offset " +
                     std::to_string(r.first_omitted_offset));
        }
    }
    switch (r.what) {
    case range_result::converted: return true;
    case range_result::invalid:
        if (!opts.silent) {
            complain(name + ": cannot convert from " + opts.from + " to " + opts.to + ": invalid input at byte offset " +
                     std::to_string(r.offset) + " (" + hex_bytes(r.bytes) + ")");
        }
        return false;
    case range_result::incomplete:
        if (!opts.silent) {
            complain(name + ": incomplete character at the end of the input, byte offset " + std::to_string(r.offset) +
                     " (" + hex_bytes(r.bytes) + ")");
        }
        return false;
    case range_result::read_failed: complain("read error on " + name + ": " + std::strerror(r.error_number)); return false;
    case range_result::write_failed:
        complain("write error on " + output.name() + ": " + std::strerror(r.error_number));
        return false;
    }
    return false;
}

int run(const options &opts) {
    hangul::iconv_handle cd(opts.to.c_str(), opts.from.c_str());
    if (!cd.valid()) {
        const int error = errno;
        complain(hangul_iconv_last_error());
        if (error != EINVAL) return exit_failed;
        std::fprintf(stderr, "Try '%s -l' for the supported conversions.\n", program);
        return exit_usage;
    }
    output_target output;
    std::string message;
    if (!output.open(opts.output, message)) {
        complain(message);
        return exit_failed;
    }
    bool omitted_any = false;
    for (const std::string &input : opts.inputs) {
        if (!convert_input(cd.get(), input, output, opts, omitted_any)) return exit_failed;
    }
    if (!output.commit(message)) {
        complain(message);
        return exit_failed;
    }
    return omitted_any ? exit_failed : exit_ok;
}

// A standard descriptor that the caller closed would be taken by the next file opened: the
// temporary output file would then be read as standard input, or receive the messages meant
// for standard error. Each closed one is taken by /dev/null opened the other way round, so
// that reading or writing it still fails with EBADF, as on the closed descriptor.
void occupy_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open, so the one opened here is fd.
        if (open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY) != fd) std::_Exit(exit_failed);
    }
}

}  // namespace

int main(int argc, char **argv) {
    occupy_closed_standard_descriptors();
    // A closed pipe then shows as a write error (EPIPE), reported like any other.
    std::signal(SIGPIPE, SIG_IGN);

    enum { help_option = 256, version_option };
    static const option long_options[] = {
        {"from-code", required_argument, nullptr, 'f'}, {"to-code", required_argument, nullptr, 't'},
        {"output", required_argument, nullptr, 'o'},    {"silent", no_argument, nullptr, 's'},
        {"jobs", required_argument, nullptr, 'j'},
        {"list", no_argument, nullptr, 'l'},            {"help", no_argument, nullptr, help_option},
        {"version", no_argument, nullptr, version_option}, {nullptr, 0, nullptr, 0}};
    options opts;
    bool list = false;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":f:t:o:j:csl", long_options, nullptr)) != -1;) {
        switch (c) {
        case 'f': opts.from = optarg; break;
        case 't': opts.to = optarg; break;
        case 'o': opts.output = optarg; break;
        case 'c': opts.omit_invalid = true; break;
        case 'j': {
            char *end = nullptr;
            errno = 0;
            const unsigned long long n = std::strtoull(optarg, &end, 10);
            if (optarg[0] < '1' || optarg[0] > '9' || *end != '\0' || errno == ERANGE || n > 4096)
                return usage_error(std::string("-j needs a number of jobs from 1 to 4096, not '") + optarg + "'");
            opts.jobs = static_cast<std::size_t>(n);
            break;
        }
        case 's': opts.silent = true; break;
        case 'l': list = true; break;
        case help_option: print_help(); return exit_ok;
        case version_option: std::printf("%s %s\n", program, HANGUL_ICONV_VERSION); return exit_ok;
        case ':': return usage_error(std::string("option ") + argv[optind - 1] + " needs an argument");
        default: return usage_error(std::string("unknown option ") + argv[optind - 1]);
        }
    }
    if (list) {
        print_list();
        return exit_ok;
    }
    if (opts.from.empty()) return usage_error("missing -f FROM, the encoding of the input");
    if (opts.to.empty()) return usage_error("missing -t TO, the encoding of the output");
    for (int i = optind; i < argc; ++i) opts.inputs.emplace_back(argv[i]);
    if (opts.inputs.empty()) opts.inputs.emplace_back("-");
    return run(opts);
}
