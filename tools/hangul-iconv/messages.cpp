/*
 * Forms what the command says on standard error and carries out its quiet end on a closed pipe.
 * Messages pass through printable, which decodes them by the current locale. The diagnostics class
 * also draws the progress line: progress records the length shown, and end_progress uses it to
 * blank the line before report says anything. A closed output pipe is noted by report, and finish
 * ends the process for it later, so finish belongs after the run's cleanup.
 */
#include "messages.hpp"

#include <hangul_iconv.h>

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include <algorithm>
#include <unistd.h>

namespace hangul_iconv_cli {

namespace {

// The characters that reorder the text around them on a terminal that follows the Unicode
// bidirectional algorithm (embeddings, overrides, isolates and the direction marks), printable
// though they are: a name could hide or reverse what the rest of the message says. The C
// library's wide characters are Unicode code points.
bool changes_direction(wchar_t wc) {
    const auto c = static_cast<unsigned long>(wc);
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
           c == 0x061C;
}

// Ends the process as a closed pipe ends one that leaves SIGPIPE as it is.
[[noreturn]] void end_by_closed_pipe() {
    // A SIGPIPE that the caller set to be ignored would not end the process, so the default action
    // comes back first.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // While blocked, the signal would stay pending and raise would return.
    pthread_sigmask(SIG_UNBLOCK, &pipe_signal, nullptr);
    std::raise(SIGPIPE);
    // Reached if the signal did not end the process after all; the function must not return.
    std::_Exit(exit_failed);
}

bool quiet_when_pipe_closes = false;

// Bytes as megabytes (10^6 bytes) with one decimal.
std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

// Seconds as a reader of a clock takes them: 42 s, 3:05, 1:02:09.
std::string clock_time(std::uint64_t seconds) {
    char text[48];
    // 185 gives 185 / 60 = 3 and 185 % 60 = 5, so 3:05; 3729 gives 1, 62 % 60 = 2 and 9, so
    // 1:02:09.
    if (seconds < 60) std::snprintf(text, sizeof text, "%llu s", static_cast<unsigned long long>(seconds));
    else if (seconds < 3600) std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                                           static_cast<unsigned long long>(seconds % 60));
    else std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                       static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    return text;
}

}  // namespace

void end_quietly_when_the_pipe_closes() { quiet_when_pipe_closes = true; }

std::string printable(const std::string &text) {
    std::string shown;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < text.size();) {
        wchar_t wc = 0;
        // Invalid and incomplete sequences come back as (size_t)-1 and -2, which exceed the bytes
        // left and so fail the test below; a null byte gives 0 and is escaped too.
        const std::size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        if (n != 0 && n <= text.size() - i && std::iswprint(static_cast<wint_t>(wc)) && !changes_direction(wc)) {
            shown.append(text, i, n);
            i += n;
            continue;
        }
        // A failed decoding leaves the state unusable. One byte is escaped and decoding resumes at
        // the next, so in UTF-8 the mark U+202E becomes \xE2\x80\xAE.
        state = std::mbstate_t{};
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
        shown += hex;
        ++i;
    }
    return shown;
}

void complain(const std::string &message) {
    // Escaping happens here, so callers pass names as they are. A newline inside the message
    // becomes \x0A and the message stays on one line.
    std::fprintf(stderr, "%s: %s\n", program, printable(message).c_str());
}

int usage_error(const std::string &message) {
    complain(message);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    return exit_usage;
}

int finish_printing() {
    // The flush reports what was still buffered; the stream's error flag remembers a write that
    // failed earlier, during a printf.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exit_ok;
    if (errno == EPIPE && quiet_when_pipe_closes) end_by_closed_pipe();
    complain(std::string("write error on standard output: ") + std::strerror(errno));
    return exit_failed;
}

standard_error_diagnostics::standard_error_diagnostics(bool silent, const std::string &to, progress_display display)
    : silent_(silent), display_(display) {
    std::size_t name_length = to.size();
    hangul_iconv_suffixes(to.c_str(), &name_length);
    const char *const substitute = hangul_iconv_substitute_spelling(to.c_str());
    // Only the name before the suffixes is kept, so that //TRANSLIT does not follow another
    // suffix: CP949//IGNORE gives '-t CP949//TRANSLIT'.
    translit_hint_ = "Try '-t " + to.substr(0, name_length) + "//TRANSLIT' to write " +
                     (substitute != nullptr ? substitute : "a substitute") + " in their place, or '-c' to leave them out.";
}

void standard_error_diagnostics::report(const diagnostic &d) {
    end_progress();
    if (silent_ && d.what == diagnostic::kind::omitted_or_replaced) return;
    // Ending the process here would skip the run's cleanup, so the closed pipe is remembered for
    // finish.
    if (d.what == diagnostic::kind::output_failed && d.error_number == EPIPE && quiet_when_pipe_closes) {
        output_pipe_closed_ = true;
        return;
    }
    complain(d.message);
    if (d.what == diagnostic::kind::unknown_conversion)
        std::fprintf(stderr, "Try '%s -l' for the supported conversions.\n", program);
    if (d.what == diagnostic::kind::bad_format) std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
    if (d.what == diagnostic::kind::no_counterpart) std::fprintf(stderr, "%s\n", printable(translit_hint_).c_str());
}

bool standard_error_diagnostics::wants_progress() const {
    return display_ == progress_display::always || (display_ == progress_display::automatic && !silent_ && isatty(2));
}

void standard_error_diagnostics::progress(const progress_report &r) {
    constexpr std::uint64_t large = 256'000'000;
    // With automatic display, 300 MB shows from the first second on and 200 MB not at all; an
    // unknown size passes the size test.
    if (display_ == progress_display::automatic && (r.seconds < 1 || (r.size && *r.size < large))) return;
    const double rate = r.seconds > 0 ? static_cast<double>(r.done) / r.seconds : 0;  // bytes a second
    std::string line = std::string(program) + ": " + printable(r.input) + ": " + megabytes(r.done) + " MB, " +
                       megabytes(static_cast<std::uint64_t>(rate)) + " MB/s";
    if (r.size && *r.size > 0) {
        // An input that grew may have more read than its size said; the cap keeps the share at
        // 100% and the subtraction below from wrapping.
        const std::uint64_t done = std::min(r.done, *r.size);
        line += ", " + std::to_string(done * 100 / *r.size) + "%";
        // With 100 MB of 300 MB read in 2 s, the rate is 50 MB/s and the 200 MB left take 4 s;
        // adding 0.5 rounds to the nearest second.
        if (rate > 0) line += ", " + clock_time(static_cast<std::uint64_t>(static_cast<double>(*r.size - done) / rate + 0.5)) + " left";
    }
    // Spaces over what a longer line before left, and the cursor back at the line's start.
    const std::size_t shown = line.size();
    if (shown < progress_shown_) line.append(progress_shown_ - shown, ' ');
    line = "\r" + line;
    // The length without the padding: the spaces need no clearing next time.
    progress_shown_ = shown;
    [[maybe_unused]] const ssize_t n = ::write(2, line.data(), line.size());
}

void standard_error_diagnostics::end_progress() {
    // Zero means that no line is on the screen, so repeated calls write nothing.
    if (progress_shown_ == 0) return;
    const std::string blank = "\r" + std::string(progress_shown_, ' ') + "\r";
    progress_shown_ = 0;
    [[maybe_unused]] const ssize_t n = ::write(2, blank.data(), blank.size());
}

void standard_error_diagnostics::finish() const {
    if (output_pipe_closed_) end_by_closed_pipe();
}

}  // namespace hangul_iconv_cli
