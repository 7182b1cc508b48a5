// The conversion loop of the command: one byte range of one input through one open handle, with
// a fixed-size read buffer whatever the input's size. It knows nothing of files, names or
// messages, so that a parallel mode can run it per chunk, each with its own handle and sink.
#pragma once

#include "substitution.hpp"

#include <hangul_iconv.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

namespace hangul_iconv_cli {

// Bytes read by one read of the loop; a character split across two reads is carried over.
inline constexpr std::size_t read_buffer_size = HANGUL_ICONV_READ_BUFFER_SIZE;
// Bytes of an invalid character that a result shows, from its first: the longest character
// of any encoding here (UTF-8, UTF-32) is four.
inline constexpr std::size_t shown_bytes = 4;

class byte_source {
public:
    virtual ~byte_source() = default;
    // Reads up to size bytes; returns the count, 0 at the end, or -1 with errno.
    virtual ssize_t read(char *data, std::size_t size) = 0;
};

class byte_sink {
public:
    virtual ~byte_sink() = default;
    // Writes all size bytes; returns false with errno when it cannot.
    virtual bool write(const char *data, std::size_t size) = 0;
    // Writes all of each piece in turn, in as few calls of the system as the sink can.
    virtual bool write_pieces(std::span<const std::span<const char>> pieces) {
        for (const std::span<const char> piece : pieces)
            if (!write(piece.data(), piece.size())) return false;
        return true;
    }
};

struct range_result {
    enum status {
        converted,
        invalid,
        no_counterpart,  // a valid character that the target lacks
        incomplete,
        read_failed,
        write_failed,
        file_changed,   // a file converted in chunks changed while it was read
        open_failed,    // a handle for the part of a file converted as a stream could not be opened
        out_of_memory,
    };
    status what = converted;
    std::uint64_t offset = 0;    // invalid, no_counterpart, incomplete: the character's offset
    std::string bytes;           // invalid, incomplete: up to shown_bytes input bytes from there
    unsigned long code = 0;      // no_counterpart: as hangul_iconv_unconvertible gives it
    int error_number = 0;        // read_failed, write_failed, open_failed
    std::string message;         // open_failed: why, as hangul_iconv_last_error says
    std::uint64_t omitted = 0;   // invalid characters skipped when omit_invalid is set
    std::uint64_t omitted_without_counterpart = 0;  // valid ones that the target lacks, skipped too
    std::uint64_t first_omitted_offset = 0;
    std::uint64_t replaced = 0;  // invalid characters replaced by the replacement rules
    std::uint64_t replaced_without_counterpart = 0;  // valid ones that the target lacks, replaced too
    std::uint64_t first_replaced_offset = 0;
    std::uint64_t substituted = 0;  // characters the conversion replaced (//TRANSLIT)
    std::uint64_t written = 0;      // output bytes written to the sink
};

// Where a text may be cut, as the library gives it for a conversion (hangul_iconv_cut_rule, a
// HANGUL_ICONV_CUT_* value): only where every reading of it, stopping at or skipping invalid
// characters, begins a character; the library finds the places (hangul_iconv_last_cut).
struct cut_rule {
    int library_value;
    bool operator==(const cut_rule &) const = default;
};

// The rule for a conversion named as -t and -f name it, or nullopt when the library says that
// its text is not to be cut, or does not know a name.
std::optional<cut_rule> cut_rule_for(const std::string &to_code, const std::string &from_code);

// How a range is converted. A rule for where characters begin lets every read be cut to whole
// characters, so that a call stops only at a fault.
struct range_options {
    bool omit_invalid = false;  // skip what the conversion refuses, and count it, instead of stopping
    std::optional<cut_rule> cuts;
    // The input begins a text: a part of it converted with a handle of its own from the text's
    // start begins with a reset, to read and write a byte-order mark as the whole would.
    bool fresh_handle = false;
    // Otherwise, the input continues a text whose output has begun, so that a part of it
    // converted with a handle of its own writes no byte-order mark.
    bool output_begun = false;
    // Room for the output of one read, so that no call stops for room: the most that the
    // conversion's input of that size can become (see range_options_for). Less grows as calls
    // need it.
    std::size_t output_room = 0;
    // The range is a part of its text that more of the text follows: a character cut off by its
    // end is invalid there, since what follows cannot continue it (a chunk ends only where one
    // could begin).
    bool text_goes_on = false;
    // What takes the place of what the conversion refuses, before anything is omitted; none: nothing.
    const replacement_rules *replacements = nullptr;
    // Counts the bytes read, for a display of progress; none: not counted.
    std::atomic<std::uint64_t> *progress = nullptr;
};

// The options of a conversion named as -t and -f name it: its cut rule and the output room of
// one read, as the library gives them (none for names that it does not know).
range_options range_options_for(const std::string &to_code, const std::string &from_code);

// Converts everything that source delivers and writes it to sink. Offsets count from
// first_offset, the position of source's first byte in its text (where a character begins).
// Everything converted before a failure has been written to sink. Its own buffers are the only
// memory it takes: without them it converts nothing and reports out_of_memory.
range_result convert_range(hangul_iconv_t cd, byte_source &source, std::uint64_t first_offset, byte_sink &sink,
                           const range_options &options);

}  // namespace hangul_iconv_cli
