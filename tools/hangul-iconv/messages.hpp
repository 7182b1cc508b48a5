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

// A run's diagnostics on standard error; with `silent` (-s), without the warnings. A character
// that the target `to` lacks comes with how to go on past it.
class standard_error_diagnostics final : public diagnostics {
public:
    standard_error_diagnostics(bool silent, const std::string &to);
    void report(const diagnostic &d) override;
    // After the run: ends the process as a closed pipe ends it, if the output was one.
    void finish() const;

private:
    bool silent_;
    std::string translit_hint_;
    bool output_pipe_closed_ = false;
};

}  // namespace hangul_iconv_cli
