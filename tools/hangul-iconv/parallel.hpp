// Texts converted in parallel chunks: a regular file, read with pread, or a stream (a pipe, a
// socket, a terminal, a character device), read ahead in blocks. Each chunk is a byte range
// that ends only where a character must begin, converted by convert_range with a handle of its
// own into a buffer of its own; the buffers are written in input order, and at most a fixed
// number of chunks are in flight, so memory stays bounded whatever the input's size. The
// output, the failure with its offset and bytes, and the count of omitted characters are those
// of one convert_range over the whole input.
#pragma once

#include "convert.hpp"

#include <hangul_iconv.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace hangul_iconv_cli {

struct chunk_plan {
    std::size_t jobs = 1;                          // worker threads
    std::size_t chunk_size = std::size_t{1} << 19; // input bytes a chunk aims at, and the most it takes
    std::size_t in_flight = 32;                    // chunks converted or waiting to be written
    // How far before its aim a chunk's end is looked for in a file; where none is found, the
    // rest of the file is converted in one piece, streamed, once everything before it is written.
    std::size_t cut_search_limit = std::size_t{1} << 16;
    std::size_t output_room = 0;  // the most output a chunk can make, reserved once for each
    // A stream's chunk is cut before it is full when its input pauses: when no more has come
    // for quiet_ms after a read, or when what has come has waited longest_wait_ms.
    int quiet_ms = 10;
    int longest_wait_ms = 100;
};

// What the chunks in flight may hold at once, their output and a stream's input, so that a
// run's memory stays well under 64 MB at any -j, whatever the target: the chunks are smaller
// where output is wider.
inline constexpr std::size_t chunk_memory_budget = std::size_t{40} << 20;

// The plan for `size` bytes of a file (or, without a size, a stream, whose chunks hold their
// input too) converted as to_code and from_code name it, with up to `jobs` workers, no more
// than the cores this process may run on (more only add switching), or nullopt when the file
// is smaller than two chunks of the default size or one worker is all there is.
std::optional<chunk_plan> plan_chunks(std::optional<std::uint64_t> size, std::size_t jobs,
                                      const std::string &to_code, const std::string &from_code);

// The number of cores this process may run on.
std::size_t available_cores();

// The part of a regular file to convert, as fstat saw the file before the conversion.
struct file_span {
    int fd = -1;
    std::uint64_t start = 0;  // the first byte to convert; offsets in results count from here
    std::uint64_t end = 0;    // the file's size
    struct timespec modified {};
};

using handle_opener = std::function<hangul::iconv_handle()>;

// Converts [file.start, file.end) of the regular file open at file.fd to sink, reading it with
// pread (the descriptor's offset is left alone). `open` gives a fresh handle for each worker,
// or an invalid one with errno set. A file that shrinks, grows or is written while it is read
// is reported as file_changed, and nothing past its current end is written. Where threads or
// memory run short, it goes on with the workers it has, or converts the rest as one stream.
// Everything before a failure is written to sink.
// options.cuts must be set: where the file's text may be cut.
range_result convert_file_in_chunks(const file_span &file, const range_options &options, const handle_opener &open,
                                    byte_sink &sink, const chunk_plan &plan);

// Converts what the stream open at fd delivers, to its end, to sink: read ahead in chunks, each
// written as soon as it and those before it are converted, so that output follows input that
// comes slowly. Reading stops where the conversion stops. A stream that ends within its first
// chunk is converted with one handle, as one stream; so is the rest of one where no place to cut
// comes within a chunk. nullopt, with nothing read, when the stream cannot be read so.
// options.cuts must be set.
std::optional<range_result> convert_stream_in_chunks(int fd, const range_options &options, const handle_opener &open,
                                                     byte_sink &sink, const chunk_plan &plan);

}  // namespace hangul_iconv_cli
