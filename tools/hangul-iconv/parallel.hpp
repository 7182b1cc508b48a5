// Whole regular files converted in parallel chunks. Each chunk is a byte range that ends only
// where a character must begin, converted by convert_range with a handle of its own into a
// buffer of its own; the buffers are written in input order, and at most a fixed number of
// chunks are in flight, so memory stays bounded whatever the file's size. The output, the
// failure with its offset and bytes, and the count of omitted characters are those of one
// convert_range over the whole file.
#pragma once

#include "convert.hpp"

#include <hangul_iconv.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace hangul_iconv_cli {

// Where a chunk of an input may end, by the input's encoding: only where every reading of the
// input, stopping at or skipping invalid characters, begins a character.
enum class cut_rule {
    // Code page 949: after a byte below 0x80. Such a byte is never a lead byte, so it is a
    // character of its own or the trail byte of the one before, and either way a character
    // begins after it (also when -c skips a lead byte and reads its trail byte again). Trail
    // bytes 0x41..0x7A make this rule find places to cut even in text without any ASCII.
    after_single_byte,
    even_offset,              // UCS-2
    // UTF-8: before a byte that is not 10xxxxxx, nor EF, which may begin the signature that
    // only the start of a text drops.
    before_non_continuation,
};

// The rule for a conversion named as -t and -f name it, or nullopt where the host library says
// the text cannot be cut (or the command cannot cut it yet) and for an unknown name.
std::optional<cut_rule> cut_rule_for(const std::string &to_code, const std::string &from_code);

struct chunk_plan {
    std::size_t jobs = 1;                          // worker threads
    std::size_t chunk_size = std::size_t{1} << 19; // input bytes a chunk aims at
    std::size_t in_flight = 32;                    // chunks converted or waiting to be written
    // How far past its aim a chunk's end is looked for; where none is found, the rest of the
    // file is converted in one piece, streamed, once everything before it is written.
    std::size_t cut_search_limit = std::size_t{1} << 16;
};

// The plan for a file of `size` bytes with up to `jobs` workers, or nullopt when the file is
// too small to be worth cutting or one job is asked for.
std::optional<chunk_plan> plan_chunks(std::uint64_t size, std::size_t jobs);

// The number of cores this process may run on.
std::size_t available_cores();

// Converts the `size` bytes of the regular file open at fd (read with pread, so its offset is
// left alone) to sink. `open` gives a fresh handle for the conversion, or an invalid one with
// errno set. Everything before a failure is written to sink.
range_result convert_file_in_chunks(int fd, std::uint64_t size, cut_rule rule,
                                    const std::function<hangul::iconv_handle()> &open, byte_sink &sink,
                                    bool omit_invalid, const chunk_plan &plan);

}  // namespace hangul_iconv_cli
