// A whole run of the command as a call: its inputs converted in order to standard output or to
// OUTPUT (replaced only when the run succeeds), with -c, the target's suffixes and parallel
// chunks. It prints nothing: what it has to say goes to a `diagnostics` as it happens, and how
// the run ended comes back as a value, so that another front end (a Python binding) can give
// the command's semantics in its own terms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hangul_iconv_cli {

// Exit statuses: success, a conversion or I/O failure, a usage error.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

// The stack that run_conversion takes at most, with room to spare: a module call's (up to
// 52 KiB) and the command's own frames. A thread given less (ulimit -s, a small thread of the
// caller's) may crash in it.
inline constexpr std::size_t conversion_stack_needed = std::size_t{256} << 10;

struct conversion_request {
    std::string from;  // encoding names as the user gives them, suffixes (//IGNORE, //TRANSLIT) and all
    std::string to;
    std::vector<std::string> inputs;  // file names; "-" is standard input, and so is none
    std::optional<std::string> output;  // none: standard output
    bool omit_invalid = false;  // -c
    std::size_t jobs = 0;       // workers for a large regular file; 0: one per core
    // What takes the place of what the conversion refuses (substitution.hpp), before -c omits it.
    std::optional<std::string> byte_subst;     // --byte-subst: each byte of invalid input
    std::optional<std::string> unicode_subst;  // --unicode-subst: a character that the target lacks
    bool replace = false;                      // --replace: the target's substitute, for both
};

// One thing the run has to say, as the command words it (without its own name in front).
struct diagnostic {
    enum class kind {
        omitted_or_replaced,     // a warning: what -c omitted and //TRANSLIT replaced in one input
        invalid_input,           // the input's faults, at `offset`: the run stops there
        incomplete_input,
        no_counterpart,          // a valid character that the target lacks
        input_failed,            // an input could not be opened or read, or is the output
        output_failed,           // the output could not be opened, written or replaced
        unknown_conversion,      // a name or a pair that the library does not know: a usage error
        bad_format,              // a --byte-subst or --unicode-subst format that cannot be used: a usage error
        conversion_unavailable,  // a known conversion that could not be opened (its modules)
        out_of_memory,
    };
    kind what;
    std::string message;
    std::string input;                    // the input it concerns ("standard input"), or ""
    std::optional<std::uint64_t> offset;  // the faults of an input: the byte offset in it
    int error_number = 0;                 // the system's error, where one is the cause
};

// How far the conversion of one input has come.
struct progress_report {
    const std::string &input;           // as messages name it ("standard input")
    std::uint64_t done;                 // its bytes read and converted so far
    std::optional<std::uint64_t> size;  // its bytes in all, when known beforehand
    double seconds;                     // since its conversion began
};

class diagnostics {
public:
    virtual ~diagnostics() = default;
    virtual void report(const diagnostic &d) = 0;
    // Whether the run is to tell progress: then progress is called a few times a second while
    // an input is converted, from a thread of its own but never during report, and
    // end_progress once the input is done, before anything is reported of it.
    virtual bool wants_progress() const { return false; }
    virtual void progress(const progress_report &) {}
    virtual void end_progress() {}
};

struct conversion_outcome {
    enum class ending {
        converted,             // every input converted (with //TRANSLIT, maybe to substitutes)
        converted_omitting,    // every input converted, with characters omitted (-c, //IGNORE)
        inputs_failed,         // some inputs could not be read; the others converted, OUTPUT kept
        stopped,               // a fault of an input or a write error ended the run, OUTPUT kept
        output_failed,         // OUTPUT could not be opened or replaced
        unknown_conversion,    // nothing converted: a usage error
        bad_format,            // nothing converted: a usage error
        conversion_unavailable,
        out_of_memory,
    };
    ending how;
    int exit_status() const;
};

// Runs the conversion that `request` describes; what it reports goes to `report`. OUTPUT is
// replaced only when the outcome is converted or converted_omitting.
conversion_outcome run_conversion(const conversion_request &request, diagnostics &report);

}  // namespace hangul_iconv_cli
