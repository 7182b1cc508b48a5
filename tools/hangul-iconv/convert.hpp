// The conversion loop of the command: one byte range of one input through one open handle, with
// a fixed-size read buffer whatever the input's size. It knows nothing of files, names or
// messages, so that a parallel mode can run it per chunk, each with its own handle and sink.
#pragma once

#include <hangul_iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace hangul_iconv_cli {

// Bytes read by one read of the loop; a character split across two reads is carried over.
inline constexpr std::size_t read_buffer_size = HANGUL_ICONV_READ_BUFFER_SIZE;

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
};

struct range_result {
    enum status {
        converted,
        invalid,
        incomplete,
        read_failed,
        write_failed,
        file_changed,   // a file converted in chunks changed while it was read
        open_failed,    // a handle for the part of a file converted as a stream could not be opened
        out_of_memory,
    };
    status what = converted;
    std::uint64_t offset = 0;    // invalid, incomplete: the offending character's offset
    std::string bytes;           // invalid: up to four input bytes from there
    int error_number = 0;        // read_failed, write_failed, open_failed
    std::string message;         // open_failed: why, as hangul_iconv_last_error says
    std::uint64_t omitted = 0;   // invalid characters skipped when omit_invalid is set
    std::uint64_t first_omitted_offset = 0;
};

// Converts everything that source delivers and writes it to sink. Offsets count from
// first_offset, the position of source's first byte in its input. With omit_invalid, a
// character that the conversion refuses is skipped and counted instead of stopping the range.
// Everything converted before a failure has been written to sink. Its own buffers are the only
// memory it takes: without them it converts nothing and reports out_of_memory.
range_result convert_range(hangul_iconv_t cd, byte_source &source, std::uint64_t first_offset, byte_sink &sink,
                           bool omit_invalid);

}  // namespace hangul_iconv_cli
