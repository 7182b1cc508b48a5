// How the command speaks on standard error: every message after its name, with what the
// terminal would not show as text escaped, and the hints that go with usage errors.
#pragma once

#include "driver.hpp"

#include <string>

namespace hangul_iconv_cli {

inline constexpr const char *program = "hangul-iconv";

// The message with every byte that the terminal would not show as a character of the locale
// (controls, escape sequences, bytes of no character) written as \xHH, so that no name in it
// can move the cursor or rewrite what the screen shows.
std::string printable(const std::string &text);

// Writes "hangul-iconv: MESSAGE" to standard error.
void complain(const std::string &message);

// Reports a usage error with the hint to --help; returns exit_usage.
int usage_error(const std::string &message);

// Makes output to a pipe that nobody reads any more end the process quietly, by SIGPIPE, as it
// ends cat and iconv, once the run has cleaned up (see finish_printing and
// standard_error_diagnostics::finish). Otherwise, when the caller ignores SIGPIPE, a closed
// pipe is a write error like any other.
void end_quietly_when_the_pipe_closes();

// Ends a run that printed to standard output through stdio (help, version, list): what could
// not be written (a full disk, a closed pipe) is an error, not a success. Returns the exit status.
int finish_printing();

// When the progress of a long conversion is shown on standard error.
enum class progress_display {
    never,      // the output goes to the terminal, where the line would mix with it
    automatic,  // on a terminal, for an input of unknown size or of 256 MB or more, after a second
    always,     // --progress: wherever standard error goes, from the first sample
};

// A run's diagnostics on standard error; with `silent` (-s), without the warnings, nor the
// progress that was not asked for. A character that the target `to` lacks comes with how to go
// on past it. Progress is one line, rewritten in place and cleared before anything else is said.
class standard_error_diagnostics final : public diagnostics {
public:
    standard_error_diagnostics(bool silent, const std::string &to, progress_display display);
    void report(const diagnostic &d) override;
    bool wants_progress() const override;
    void progress(const progress_report &r) override;
    void end_progress() override;
    // After the run: ends the process as a closed pipe ends it, if the output was one.
    void finish() const;

private:
    bool silent_;
    progress_display display_;
    std::string translit_hint_;
    bool output_pipe_closed_ = false;
    std::size_t progress_shown_ = 0;  // the length of the progress line on the screen
};

}  // namespace hangul_iconv_cli
