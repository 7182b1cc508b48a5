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

#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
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
    std::string to;  // as the library takes it: //IGNORE is the command's own -c
    std::optional<std::string> output;
    bool omit_invalid = false;
    bool substitute = false;  // //TRANSLIT
    bool silent = false;
    std::size_t jobs = 0;  // 0: as many as there are cores
    std::vector<std::string> inputs;
};

// The message with every byte that the terminal would not show as a character of the locale
// (controls, escape sequences, bytes of no character) written as \xHH, so that no name in it
// can move the cursor or rewrite what the screen shows.
std::string printable(const std::string &text) {
    std::string shown;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < text.size();) {
        wchar_t wc = 0;
        const std::size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        if (n != 0 && n <= text.size() - i && std::iswprint(static_cast<wint_t>(wc))) {
            shown.append(text, i, n);
            i += n;
            continue;
        }
        state = std::mbstate_t{};
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
        shown += hex;
        ++i;
    }
    return shown;
}

void complain(const std::string &message) {
    std::fprintf(stderr, "%s: %s\n", program, printable(message).c_str());
}

int usage_error(const std::string &message) {
    complain(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return exit_usage;
}

// Ends a run that printed to standard output through stdio (help, version, list): what could
// not be written (a full disk, a closed pipe) is an error, not a success.
int finish_printing() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exit_ok;
    complain(std::string("write error on standard output: ") + std::strerror(errno));
    return exit_failed;
}

void print_help() {
    std::printf(
        "Usage: %s [-f FROM] [-t TO] [-c] [-s] [-j N] [-o OUTPUT] [FILE...]\n"
        "       %s -l\n"
        "Convert text between Korean code page 949 (Unified Hangul Code) and Unicode.\n"
        "\n"
        "  -f, --from-code=FROM  encoding of the input (default: the locale's character set)\n"
        "  -t, --to-code=TO      encoding of the output (default: the locale's character set)\n"
        "  -c                    omit invalid characters, and characters that TO lacks\n"
        "  -s, --silent          do not warn about omitted or replaced characters; errors are\n"
        "                        still reported\n"
        "  -j, --jobs=N          convert a large regular FILE in N parallel parts (default and\n"
        "                        most: one per core)\n"
        "  -o, --output=OUTPUT   write to OUTPUT, replacing it only after a successful run\n"
        "  -l, --list            list the encodings and the conversions between them\n"
        "      --help            show this help and exit\n"
        "      --version         show the version and exit\n"
        "\n"
        "Encodings, in any case (-l lists the conversions):\n",
        program, program);
    for (std::size_t i = 0; const char *const *names = hangul_iconv_encoding_names(i); ++i) {
        std::printf("  %s", names[0]);
        for (const char *separator = " (also "; *++names != nullptr; separator = ", ") std::printf("%s%s", separator, *names);
        std::printf(names[-1] == hangul_iconv_encoding_names(i)[0] ? "\n" : ")\n");
    }
    std::printf(
        "A character that TO lacks stops the run, unless TO ends in a suffix:\n"
        "  //TRANSLIT  it becomes TO's substitute (? in CP949, U+FFFD in Unicode), with a warning\n"
        "  //IGNORE    it is left out, and so is invalid input, as with -c\n"
        "With no FILE, or when FILE is -, read standard input.\n"
        "\n"
        "Exit status:\n"
        "  0  everything was converted (with //TRANSLIT, maybe to substitutes)\n"
        "  1  invalid or incomplete input, or a character that TO lacks (the run stops there),\n"
        "     characters omitted with -c or //IGNORE, an input that could not be opened or\n"
        "     read or that is the output (the other inputs are still converted, and OUTPUT is\n"
        "     not replaced), an OUTPUT that could not be opened, replaced or written, too little\n"
        "     memory, or modules that cannot be loaded\n"
        "  2  a usage error: an unknown option, a bad argument, or an unknown encoding or\n"
        "     conversion\n");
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

// An encoding name without its suffixes (//TRANSLIT, //IGNORE), for messages.
std::string without_suffixes(const std::string &name) { return name.substr(0, name.find("//")); }

// Whether a name (suffixes aside) selects code page 949, whose characters the library reports
// by their code rather than their code point.
bool is_code_page_949(const std::string &name) {
    const std::string base = without_suffixes(name);
    for (std::size_t i = 0; const char *const *names = hangul_iconv_encoding_names(i); ++i)
        for (const char *const *n = names; *n != nullptr; ++n)
            if (strcasecmp(*n, base.c_str()) == 0) return std::strcmp(names[0], "CP949") == 0;
    return false;
}

// Takes //IGNORE off the target name and makes it the command's own -c, which counts and
// places what it leaves out, as iconv(1) treats the two alike; notes //TRANSLIT.
void apply_target_suffixes(options &opts) {
    const std::size_t at = opts.to.find("//");
    if (at == std::string::npos) return;
    std::string kept = opts.to.substr(0, at);
    for (std::size_t i = at; i < opts.to.size();) {
        const std::size_t end = std::min(opts.to.find_first_of("/,", i), opts.to.size());
        const std::string suffix = opts.to.substr(i, end - i);
        i = end + 1;
        if (suffix.empty()) continue;
        if (strcasecmp(suffix.c_str(), "IGNORE") == 0) {
            opts.omit_invalid = true;
            continue;
        }
        if (strcasecmp(suffix.c_str(), "TRANSLIT") == 0) opts.substitute = true;
        kept += "//" + suffix;
    }
    opts.to = kept;
}

// What the conversion calls a character that the target lacks, for messages: a code page 949
// pair without a mapping, or a code point without a counterpart.
std::string lacking(const options &opts) {
    return is_code_page_949(opts.from) ? "without a mapping in " + without_suffixes(opts.from)
                                       : "without a counterpart in " + without_suffixes(opts.to);
}

// The warning for what -c omitted and //TRANSLIT replaced in one input, or "" for none.
std::string omitted_and_replaced(const range_result &r, const options &opts) {
    std::string omitted;
    if (r.omitted > 0) omitted = plural(r.omitted, "invalid character");
    if (r.omitted_without_counterpart > 0) {
        if (!omitted.empty()) omitted += " and ";
        omitted += plural(r.omitted_without_counterpart, "character") + " " + lacking(opts);
    }
    std::string text;
    if (!omitted.empty()) text = "omitted " + omitted + ", the first at byte offset " + std::to_string(r.first_omitted_offset);
    if (opts.substitute && r.substituted > 0) {
        if (!text.empty()) text += "; ";
        const char *substitute = is_code_page_949(opts.from) ? "U+FFFD" : "?";
        text += "replaced " + plural(r.substituted, "character") + " " + lacking(opts) + " with " + substitute;
    }
    return text;
}

// A character that the target lacks, as the message names it: its bytes in code page 949
// (A2 E6), or its code point (U+20AC).
std::string character_named(const range_result &r, const options &opts) {
    char text[32];
    if (!is_code_page_949(opts.from)) {
        std::snprintf(text, sizeof text, "U+%04lX", r.code);
    } else if (r.code > 0xFF) {
        std::snprintf(text, sizeof text, "%02lX %02lX", r.code >> 8, r.code & 0xFF);
    } else {
        std::snprintf(text, sizeof text, "%02lX", r.code);
    }
    return text;
}

// Converts what fd delivers from its current offset: a large regular file in parallel chunks,
// after which the offset is left at the file's end as reading it would leave it, and anything
// else as a stream.
range_result convert_fd(hangul_iconv_t cd, int fd, const struct stat &st, output_target &output,
                        const options &opts) {
    const std::optional<cut_rule> rule = cut_rule_for(opts.to, opts.from);
    const range_options how{opts.omit_invalid, rule};
    const off_t offset = S_ISREG(st.st_mode) && rule ? lseek(fd, 0, SEEK_CUR) : -1;
    const std::optional<chunk_plan> plan =
        offset >= 0 && offset < st.st_size
            ? plan_chunks(static_cast<std::uint64_t>(st.st_size - offset), opts.jobs ? opts.jobs : available_cores())
            : std::nullopt;
    if (!plan) {
        fd_source source(fd);
        return convert_range(cd, source, 0, output.sink(), how);
    }
    const file_span file{fd, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(st.st_size), st.st_mtim};
    const auto open = [&opts] { return hangul::iconv_handle(opts.to.c_str(), opts.from.c_str()); };
    range_result r = convert_file_in_chunks(file, how, open, output.sink(), *plan);
    lseek(fd, st.st_size, SEEK_SET);
    return r;
}

// How the run goes on after an input.
enum class next_step {
    go_on,            // converted: on to the next input
    go_on_failed,     // not converted, reported: the other inputs are still converted
    stop,             // reported: the run ends
};

// Opens an input and checks it can be read without reading the output back. Returns the
// descriptor, or -1 once reported.
int open_input(const std::string &input, const std::string &name, const output_target &output, struct stat &st) {
    const bool standard_input = input == "-";
    const int fd = standard_input ? 0 : open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        complain("cannot open " + name + ": " + std::strerror(errno));
        return -1;
    }
    const char *problem = nullptr;
    if (fstat(fd, &st) != 0) problem = std::strerror(errno);
    else if (output.is_written_into(st)) problem = "input file is output file";  // as cat says it
    if (problem == nullptr) return fd;
    complain(name + ": " + problem);
    if (!standard_input) close(fd);
    return -1;
}

// Converts one input to the output and reports what went wrong.
next_step convert_input(hangul_iconv_t cd, const std::string &input, output_target &output, const options &opts,
                        bool &omitted_any) {
    const bool standard_input = input == "-";
    const std::string name = standard_input ? "standard input" : input;
    struct stat st {};
    const int fd = open_input(input, name, output, st);
    if (fd < 0) return next_step::go_on_failed;
    const range_result r = convert_fd(cd, fd, st, output, opts);
    if (!standard_input) close(fd);
    omitted_any = omitted_any || r.omitted + r.omitted_without_counterpart > 0;
    if (const std::string warning = omitted_and_replaced(r, opts); !warning.empty() && !opts.silent)
        complain(name + ": " + warning);
    const std::string cannot = name + ": cannot convert from " + without_suffixes(opts.from) + " to " +
                               without_suffixes(opts.to) + ": ";
    switch (r.what) {
    case range_result::converted: return next_step::go_on;
    case range_result::invalid:
        complain(cannot + "invalid input at byte offset " + std::to_string(r.offset) + " (" + hex_bytes(r.bytes) + ")");
        return next_step::stop;
    case range_result::no_counterpart:
        complain(cannot + character_named(r, opts) + " at byte offset " + std::to_string(r.offset) + " has " +
                 (is_code_page_949(opts.from) ? "no mapping in " + without_suffixes(opts.from)
                                              : "no counterpart in " + without_suffixes(opts.to)));
        return next_step::stop;
    case range_result::incomplete:
        complain(name + ": incomplete character at the end of the input, byte offset " + std::to_string(r.offset) +
                 " (" + hex_bytes(r.bytes) + ")");
        return next_step::stop;
    case range_result::read_failed:
        complain("read error on " + name + ": " + std::strerror(r.error_number));
        return next_step::go_on_failed;
    case range_result::file_changed:
        complain("read error on " + name + ": the file changed while it was read");
        return next_step::go_on_failed;
    case range_result::write_failed:
        complain("write error on " + output.name() + ": " + std::strerror(r.error_number));
        return next_step::stop;
    case range_result::open_failed: complain(name + ": " + r.message); return next_step::stop;
    case range_result::out_of_memory: complain(name + ": " + std::strerror(ENOMEM)); return next_step::stop;
    }
    return next_step::stop;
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
    bool input_failed = false;
    // Each input begins as a text does: its byte-order mark or UTF-8 signature is read as such,
    // as a chunk at a file's start reads it. Conversions from code page 949 are left alone, so
    // that their output begins with a mark once.
    const bool each_input_fresh = !is_code_page_949(opts.from);
    for (const std::string &input : opts.inputs) {
        const bool first = &input == &opts.inputs.front();
        if (!first && each_input_fresh) hangul_iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        const next_step next = convert_input(cd.get(), input, output, opts, omitted_any);
        if (next == next_step::stop) return exit_failed;
        input_failed = input_failed || next == next_step::go_on_failed;
    }
    if (input_failed) return exit_failed;  // OUTPUT keeps what it had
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
    std::setlocale(LC_CTYPE, "");  // the default encodings, and which bytes a message may show
    // The library's per-thread message is set up now, while memory is certain: the C++ runtime
    // aborts the process when a first use under memory exhaustion cannot register its cleanup.
    hangul_iconv_last_error();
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
        case 'o':
            if (optarg[0] == '\0') return usage_error("-o needs the name of the output file, not an empty one");
            opts.output = optarg;
            break;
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
        case help_option: print_help(); return finish_printing();
        case version_option: std::printf("%s %s\n", program, HANGUL_ICONV_VERSION); return finish_printing();
        case ':': return usage_error(std::string("option ") + argv[optind - 1] + " needs an argument");
        default: return usage_error(std::string("unknown option ") + argv[optind - 1]);
        }
    }
    if (list) {
        print_list();
        return finish_printing();
    }
    // As iconv(1): an encoding not named is the locale's character set.
    if (opts.from.empty()) opts.from = nl_langinfo(CODESET);
    if (opts.to.empty()) opts.to = nl_langinfo(CODESET);
    apply_target_suffixes(opts);
    for (int i = optind; i < argc; ++i) opts.inputs.emplace_back(argv[i]);
    if (opts.inputs.empty()) opts.inputs.emplace_back("-");
    try {
        return run(opts);
    } catch (const std::bad_alloc &) {  // the output's temporary file is gone with run's scope
        complain(std::strerror(ENOMEM));
        return exit_failed;
    }
}
