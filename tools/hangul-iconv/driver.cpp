#include "driver.hpp"

#include "convert.hpp"
#include "files.hpp"
#include "parallel.hpp"
#include "progress.hpp"

#include <hangul_iconv.h>
#include <hangul_iconv.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <tuple>

namespace hangul_iconv_cli {

namespace {

using ending = conversion_outcome::ending;
using kind = diagnostic::kind;

// The request with the target's suffixes applied: //IGNORE taken off `to` as -c, //TRANSLIT noted.
struct settings {
    std::string from;
    std::string to;  // as the library takes it
    bool omit_invalid = false;
    bool substitute = false;  // //TRANSLIT, or --replace, to the library
    std::size_t jobs = 0;
    // What replaces refused input, set once the formats are read; none: nothing is replaced.
    std::optional<replacement_rules> replacements;
};

// ---- What the messages say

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

// An encoding name as the user spelt it, without its suffixes (//TRANSLIT, //IGNORE), for messages.
std::string without_suffixes(const std::string &name) {
    std::size_t length = name.size();
    hangul_iconv_suffixes(name.c_str(), &length);
    return name.substr(0, length);
}

// Whether a name selects code page 949, whose characters the library reports by their code
// rather than their code point.
bool is_code_page_949(const std::string &name) {
    return hangul_iconv_encoding_kind(name.c_str()) == HANGUL_ICONV_CODE_PAGE_949;
}

// Makes -c and //IGNORE alike the command's own omission, which counts and places what it
// leaves out, as iconv(1) treats the two alike; notes //TRANSLIT, which --replace implies. The
// substitution format for what //TRANSLIT would replace takes its place: the library's
// //TRANSLIT would replace it before the command saw it. Without anything to replace, the
// library leaves out what is omitted within its rounds (//IGNORE) and counts it; otherwise each
// fault stops it, to be replaced or passed.
settings apply_target_suffixes(const conversion_request &request) {
    const int suffixes = hangul_iconv_suffixes(request.to.c_str(), nullptr);
    const bool format_instead = is_code_page_949(request.from) ? request.byte_subst.has_value()
                                                               : request.unicode_subst.has_value();
    const bool substitute = ((suffixes & HANGUL_ICONV_SUFFIX_TRANSLIT) != 0 || request.replace) && !format_instead;
    const bool omit = request.omit_invalid || (suffixes & HANGUL_ICONV_SUFFIX_IGNORE) != 0;
    const bool replaces = request.replace || request.byte_subst || request.unicode_subst;
    return {request.from,
            without_suffixes(request.to) + (substitute ? "//TRANSLIT" : "") + (omit && !replaces ? "//IGNORE" : ""),
            omit, substitute, request.jobs, {}};
}

// The replacement rules of a request, or nullopt and the usage error of a format. Their text
// is written as code page 949 text, on the side of the conversion that is code page 949.
std::optional<replacement_rules> rules_of(const conversion_request &request, const settings &s, std::string &problem) {
    replacement_rules rules;
    rules.source_is_cp949 = is_code_page_949(s.from);
    rules.target_is_cp949 = !rules.source_is_cp949;
    rules.substitute_invalid = request.replace;
    const std::string &cp949 = rules.source_is_cp949 ? s.from : s.to;
    for (const auto &[format, into, option] :
         {std::tuple{&request.byte_subst, &rules.bytes, "--byte-subst"},
          std::tuple{&request.unicode_subst, &rules.characters, "--unicode-subst"}}) {
        if (!*format) continue;
        std::string why;
        *into = substitution_format::read(**format, without_suffixes(cp949), why);
        if (!*into) {
            problem = std::string(option) + " '" + **format + "': " + why;
            return std::nullopt;
        }
    }
    return rules;
}

// What the conversion calls a character that the target lacks, for messages: a code page 949
// pair without a mapping, or a code point without a counterpart.
std::string lacking(const settings &s) {
    return is_code_page_949(s.from) ? "without a mapping in " + without_suffixes(s.from)
                                    : "without a counterpart in " + without_suffixes(s.to);
}

// The warning for what -c omitted and the replacement rules and //TRANSLIT replaced in one
// input, or "" for none.
std::string omitted_and_replaced(const range_result &r, const settings &s) {
    std::string omitted;
    if (r.omitted > 0) omitted = plural(r.omitted, "invalid character");
    if (r.omitted_without_counterpart > 0) {
        if (!omitted.empty()) omitted += " and ";
        omitted += plural(r.omitted_without_counterpart, "character") + " " + lacking(s);
    }
    std::string text;
    if (!omitted.empty()) text = "omitted " + omitted + ", the first at byte offset " + std::to_string(r.first_omitted_offset);
    // What the replacement rules replaced, each kind with how, the two joined where alike.
    const std::string invalid_how = s.replacements && s.replacements->bytes
                                        ? "by --byte-subst"
                                        : std::string("with ") + hangul_iconv_substitute_spelling(s.to.c_str());
    const std::string lacking_how = is_code_page_949(s.from) ? "by --byte-subst" : "by --unicode-subst";
    const std::string invalid = r.replaced > 0 ? plural(r.replaced, "invalid character") : "";
    const std::string lacking_ones =
        r.replaced_without_counterpart > 0 ? plural(r.replaced_without_counterpart, "character") + " " + lacking(s) : "";
    std::string replaced;
    if (!invalid.empty() && !lacking_ones.empty()) {
        replaced = invalid_how == lacking_how ? invalid + " and " + lacking_ones + " " + lacking_how
                                              : invalid + " " + invalid_how + " and " + lacking_ones + " " + lacking_how;
    } else if (!invalid.empty() || !lacking_ones.empty()) {
        replaced = invalid.empty() ? lacking_ones + " " + lacking_how : invalid + " " + invalid_how;
    }
    if (!replaced.empty()) {
        if (!text.empty()) text += "; ";
        text += "replaced " + replaced + ", the first at byte offset " + std::to_string(r.first_replaced_offset);
    }
    if (s.substitute && r.substituted > 0) {
        if (!text.empty()) text += "; ";
        text += "replaced " + plural(r.substituted, "character") + " " + lacking(s) + " with " +
                hangul_iconv_substitute_spelling(s.to.c_str());
    }
    return text;
}

// A character that the target lacks, as the message names it: its bytes in code page 949
// (A2 E6), or its code point (U+20AC).
std::string character_named(const range_result &r, const settings &s) {
    char text[32];
    if (!is_code_page_949(s.from)) {
        std::snprintf(text, sizeof text, "U+%04lX", r.code);
    } else if (r.code > 0xFF) {
        std::snprintf(text, sizeof text, "%02lX %02lX", r.code >> 8, r.code & 0xFF);
    } else {
        std::snprintf(text, sizeof text, "%02lX", r.code);
    }
    return text;
}

// ---- The run

// Converts what fd delivers from its current offset: a large regular file in parallel chunks,
// after which the offset is left at the file's end as reading it would leave it, a stream read
// ahead in parallel chunks, and with one job (or one core) anything as one stream.
range_result convert_fd(hangul_iconv_t cd, int fd, const struct stat &st, output_target &output,
                        const settings &opts, bool fresh_handle, bool output_begun,
                        std::atomic<std::uint64_t> *progress) {
    range_options how = range_options_for(opts.to, opts.from);
    how.progress = progress;
    how.omit_invalid = opts.omit_invalid;
    how.fresh_handle = fresh_handle;
    how.output_begun = output_begun;
    how.replacements = opts.replacements ? &*opts.replacements : nullptr;
    const std::size_t jobs = opts.jobs ? opts.jobs : available_cores();
    const std::size_t replaced_room = opts.replacements ? widest_replacement(*opts.replacements, opts.to, opts.from) : 0;
    const auto open = [&opts] { return hangul::iconv_handle(opts.to.c_str(), opts.from.c_str()); };
    if (how.cuts && S_ISREG(st.st_mode)) {
        const off_t offset = lseek(fd, 0, SEEK_CUR);
        const std::optional<chunk_plan> plan =
            offset >= 0 && offset < st.st_size
                ? plan_chunks(static_cast<std::uint64_t>(st.st_size - offset), jobs, opts.to, opts.from, replaced_room)
                : std::nullopt;
        if (plan) {
            const file_span file{fd, static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(st.st_size),
                                 st.st_mtim};
            range_result r = convert_file_in_chunks(file, how, open, output.sink(), *plan);
            lseek(fd, st.st_size, SEEK_SET);
            return r;
        }
    } else if (how.cuts) {
        if (const std::optional<chunk_plan> plan = plan_chunks(std::nullopt, jobs, opts.to, opts.from, replaced_room))
            if (std::optional<range_result> r = convert_stream_in_chunks(fd, how, open, output.sink(), *plan)) return *r;
    }
    fd_source source(fd);
    return convert_range(cd, source, 0, output.sink(), how);
}

// One run's state: its settings, its output and where its diagnostics go.
class conversion_run {
public:
    conversion_run(const settings &s, diagnostics &report) : s_(s), report_(report) {}
    ending convert_all(const conversion_request &request);

private:
    void say(kind what, std::string message, const std::string &input = "",
             std::optional<std::uint64_t> offset = std::nullopt, int error_number = 0) {
        progress_.speak(diagnostic{what, std::move(message), input, offset, error_number});
    }
    hangul::iconv_handle open_conversion(ending &failure);
    int open_input(const std::string &input, const std::string &name, struct stat &st);
    ending convert_input(hangul_iconv_t cd, const std::string &input, bool fresh_handle);

    settings s_;
    diagnostics &report_;
    progress_meter progress_{report_};
    output_target output_;
    bool omitted_any_ = false;
    bool output_begun_ = false;  // some input has written output
};

// Opens an input and checks it can be read without reading the output back. Returns the
// descriptor, or -1 once reported.
int conversion_run::open_input(const std::string &input, const std::string &name, struct stat &st) {
    const bool standard_input = input == "-";
    const int fd = standard_input ? 0 : open_retrying(input, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        say(kind::input_failed, "cannot open " + name + ": " + std::strerror(error), name, std::nullopt, error);
        return -1;
    }
    int error = 0;
    const char *problem = nullptr;
    if (fstat(fd, &st) != 0) problem = std::strerror(error = errno);
    else if (output_.is_written_into(st)) problem = "input file is output file";  // as cat says it
    if (problem == nullptr) return fd;
    say(kind::input_failed, name + ": " + problem, name, std::nullopt, error);
    if (!standard_input) close(fd);
    return -1;
}

// Converts one input to the output and reports what went wrong. Returns `converted` to go on
// to the next input, `inputs_failed` for one not converted (the others still are), or how the
// run ends.
ending conversion_run::convert_input(hangul_iconv_t cd, const std::string &input, bool fresh_handle) {
    const bool standard_input = input == "-";
    const std::string name = standard_input ? "standard input" : input;
    struct stat st {};
    const int fd = open_input(input, name, st);
    if (fd < 0) return ending::inputs_failed;
    const off_t offset = S_ISREG(st.st_mode) ? lseek(fd, 0, SEEK_CUR) : -1;
    progress_.begin(name, offset >= 0 && offset <= st.st_size ? std::optional<std::uint64_t>(st.st_size - offset)
                                                              : std::nullopt);
    const range_result r = convert_fd(cd, fd, st, output_, s_, fresh_handle, output_begun_, progress_.counter());
    progress_.end();
    if (!standard_input) close(fd);
    output_begun_ = output_begun_ || r.written > 0;
    omitted_any_ = omitted_any_ || r.omitted + r.omitted_without_counterpart > 0;
    if (std::string warning = omitted_and_replaced(r, s_); !warning.empty())
        say(kind::omitted_or_replaced, name + ": " + warning, name);
    const std::string cannot = name + ": cannot convert from " + without_suffixes(s_.from) + " to " +
                               without_suffixes(s_.to) + ": ";
    switch (r.what) {
    case range_result::converted: return ending::converted;
    case range_result::invalid:
        say(kind::invalid_input,
            cannot + "invalid input at byte offset " + std::to_string(r.offset) + " (" + hex_bytes(r.bytes) + ")", name,
            r.offset);
        return ending::stopped;
    case range_result::no_counterpart:
        say(kind::no_counterpart,
            cannot + character_named(r, s_) + " at byte offset " + std::to_string(r.offset) + " has " +
                (is_code_page_949(s_.from) ? "no mapping in " + without_suffixes(s_.from)
                                           : "no counterpart in " + without_suffixes(s_.to)),
            name, r.offset);
        return ending::stopped;
    case range_result::incomplete:
        say(kind::incomplete_input,
            name + ": incomplete character at the end of the input, byte offset " + std::to_string(r.offset) + " (" +
                hex_bytes(r.bytes) + ")",
            name, r.offset);
        return ending::stopped;
    case range_result::read_failed:
        say(kind::input_failed, "read error on " + name + ": " + std::strerror(r.error_number), name, std::nullopt,
            r.error_number);
        return ending::inputs_failed;
    case range_result::file_changed:
        say(kind::input_failed, "read error on " + name + ": the file changed while it was read", name);
        return ending::inputs_failed;
    case range_result::write_failed:
        say(kind::output_failed, "write error on " + output_.name() + ": " + std::strerror(r.error_number), "",
            std::nullopt, r.error_number);
        return ending::output_failed;
    case range_result::open_failed:
        say(kind::conversion_unavailable, name + ": " + r.message, name, std::nullopt, r.error_number);
        return ending::conversion_unavailable;
    case range_result::out_of_memory:
        say(kind::out_of_memory, name + ": " + std::strerror(ENOMEM), name, std::nullopt, ENOMEM);
        return ending::out_of_memory;
    }
    return ending::stopped;
}

// Opens the conversion. When it cannot be opened, reports why and stores how the run ends.
hangul::iconv_handle conversion_run::open_conversion(ending &failure) {
    hangul::iconv_handle cd(s_.to.c_str(), s_.from.c_str());
    if (cd.valid()) return cd;
    const int error = errno;
    const kind what = error == EINVAL ? kind::unknown_conversion
                      : error == ENOMEM ? kind::out_of_memory
                                        : kind::conversion_unavailable;
    say(what, hangul_iconv_last_error(), "", std::nullopt, error);
    failure = what == kind::unknown_conversion ? ending::unknown_conversion
              : what == kind::out_of_memory    ? ending::out_of_memory
                                               : ending::conversion_unavailable;
    return cd;
}

ending conversion_run::convert_all(const conversion_request &request) {
    ending failure{};
    hangul::iconv_handle cd = open_conversion(failure);
    if (!cd) return failure;
    std::string message;
    if (request.byte_subst || request.unicode_subst || request.replace) {
        s_.replacements = rules_of(request, s_, message);
        if (!s_.replacements) {
            say(kind::bad_format, message);
            return ending::bad_format;
        }
    }
    const std::vector<std::string> standard_input{"-"};
    const std::vector<std::string> &inputs = request.inputs.empty() ? standard_input : request.inputs;
    if (!output_.open(request.output, message)) {
        say(kind::output_failed, message);
        return ending::output_failed;
    }
    bool input_failed = false;
    // Each input begins as a text does, with a handle of its own: its byte-order mark or UTF-8
    // signature is read as such, as a chunk at a file's start reads it, and without a mark it is
    // in the machine's order (a reset would keep the order of the mark before). Conversions from
    // code page 949 keep their handle, so that their output begins with a mark once: after an
    // input converted in parallel parts, the handle is told whether that output has begun.
    const bool each_input_fresh = !is_code_page_949(s_.from);
    for (const std::string &input : inputs) {
        const bool first = &input == &inputs.front();
        if (!first && each_input_fresh && !(cd = open_conversion(failure))) return failure;
        if (!first && !each_input_fresh) hangul_iconv_begin_piece(cd.get(), nullptr, 0, output_begun_);
        const ending e = convert_input(cd.get(), input, first || each_input_fresh);
        if (e == ending::inputs_failed) input_failed = true;
        else if (e != ending::converted) return e;
    }
    if (input_failed) return ending::inputs_failed;  // OUTPUT keeps what it had
    if (!output_.commit(message)) {
        say(kind::output_failed, message);
        return ending::output_failed;
    }
    return omitted_any_ ? ending::converted_omitting : ending::converted;
}

}  // namespace

int conversion_outcome::exit_status() const {
    switch (how) {
    case ending::converted: return exit_ok;
    case ending::unknown_conversion:
    case ending::bad_format: return exit_usage;
    default: return exit_failed;
    }
}

conversion_outcome run_conversion(const conversion_request &request, diagnostics &report) {
    // The library's per-thread message is set up now, while memory is certain: the C++ runtime
    // aborts the process when a first use under memory exhaustion cannot register its cleanup.
    hangul_iconv_last_error();
    try {
        conversion_run r(apply_target_suffixes(request), report);
        return {r.convert_all(request)};
    } catch (const std::bad_alloc &) {  // the output's temporary file is gone with the run's scope
        report.report(diagnostic{kind::out_of_memory, std::strerror(ENOMEM), "", std::nullopt, ENOMEM});
        return {ending::out_of_memory};
    }
}

}  // namespace hangul_iconv_cli
