// The host library's routes through hangul_iconv, as users call them, against the C library's
// iconv(3) for the same pairs on the same buffers: code page 949 to and from UTF-8 (a module and
// the host's UTF-8 step joined by the pivot), and the single-module routes, where the host adds
// only its check for substitutes. Their rows appear in the ratio table under "module". Then one
// route through a 16-byte and a 64 KiB output buffer, the whole corpus in successive calls: the
// cost per byte does not depend on the caller's buffer.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "hangul_iconv.h"

namespace {

using namespace hangul_bench;

constexpr std::size_t corpus_size = std::size_t{1} << 20;

// Room for the output of any of the routes: at most four bytes for each input byte.
std::size_t output_room(const bytes &input) { return 4 * input.size() + 16; }

// Converts all of input with an iconv-style function into output (output_room bytes), through
// calls of at most `room` bytes of output each. Returns the bytes written, or nothing when a call
// failed for another reason than the room.
template <class Call>
std::optional<std::size_t> convert_through(Call &&call, const bytes &input, bytes &output, std::size_t room) {
    char *in = const_cast<char *>(reinterpret_cast<const char *>(input.data()));
    char *out = reinterpret_cast<char *>(output.data());
    char *const end = out + output.size();
    std::size_t in_left = input.size();
    while (in_left > 0) {
        std::size_t out_left = std::min<std::size_t>(room, static_cast<std::size_t>(end - out));
        if (call(&in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) && errno != E2BIG) return std::nullopt;
    }
    return static_cast<std::size_t>(out - reinterpret_cast<char *>(output.data()));
}

struct host_route {
    const char *name;
    const char *from, *to;
    bool from_utf8;  // the input is the corpus in UTF-8 rather than in code page 949
};

const host_route host_routes[] = {
    {"host_cp949_to_utf8", "CP949", "UTF-8", false},
    {"host_utf8_to_cp949", "UTF-8", "CP949", true},
    {"host_decode_le", "CP949", "UCS-2LE", false},
    {"host_encode", "UCS-2BE", "CP949", false},
};

struct texts {
    std::string name;
    bytes cp949, utf8, ucs2be;
};

bytes through_host(const char *to, const char *from, const bytes &input) {
    const hangul_iconv_t cd = hangul_iconv_open(to, from);
    if (cd == HANGUL_ICONV_FAILED_HANDLE) return {};
    bytes output(output_room(input));
    const std::optional<std::size_t> written = convert_through(
        [cd](char **i, std::size_t *il, char **o, std::size_t *ol) { return hangul_iconv(cd, i, il, o, ol); }, input, output,
        output.size());
    hangul_iconv_close(cd);
    output.resize(written.value_or(0));
    return output;
}

const std::vector<texts> &corpora() {
    static const std::vector<texts> all = [] {
        std::vector<texts> made;
        const pair_map pairs = read_pairs(HANGUL_PAIR_FILE);
        for (const corpus_kind kind : corpus_kinds) {
            texts t{corpus_name(kind), make_corpus(kind, pairs, corpus_size), {}, {}};
            t.utf8 = through_host("UTF-8", "CP949", t.cp949);
            t.ucs2be = through_host("UCS-2BE", "CP949", t.cp949);
            made.push_back(std::move(t));
        }
        return made;
    }();
    return all;
}

const bytes &input_of(const host_route &r, const texts &t) {
    if (r.from_utf8) return t.utf8;
    return std::strcmp(r.from, "UCS-2BE") == 0 ? t.ucs2be : t.cp949;
}

template <class Call>
void run(benchmark::State &state, Call &&call, const bytes &input, std::size_t room) {
    bytes output(output_room(input));
    for (auto _ : state) {
        if (!convert_through(call, input, output, room)) {
            state.SkipWithError("the conversion stopped");
            break;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void bench_host(benchmark::State &state, const host_route &r, std::size_t corpus, std::size_t room) {
    const bytes &input = input_of(r, corpora()[corpus]);
    const hangul_iconv_t cd = hangul_iconv_open(r.to, r.from);
    if (cd == HANGUL_ICONV_FAILED_HANDLE) {
        state.SkipWithError(hangul_iconv_last_error());
        return;
    }
    run(state, [cd](char **i, std::size_t *il, char **o, std::size_t *ol) { return hangul_iconv(cd, i, il, o, ol); }, input,
        room != 0 ? room : output_room(input));
    hangul_iconv_close(cd);
}

void bench_c_library(benchmark::State &state, const host_route &r, std::size_t corpus) {
    const bytes &input = input_of(r, corpora()[corpus]);
    const iconv_t cd = iconv_open(r.to, r.from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("the C library has no such conversion");
        return;
    }
    run(state, [cd](char **i, std::size_t *il, char **o, std::size_t *ol) { return iconv(cd, i, il, o, ol); }, input,
        output_room(input));
    iconv_close(cd);
}

// Registered before main runs; the corpora are made when the first of these runs.
const bool registered = [] {
    for (std::size_t k = 0; k < std::size(corpus_kinds); ++k) {
        for (const host_route &r : host_routes) {
            const std::string stem = std::string(r.name) + "/" + corpus_name(corpus_kinds[k]) + "/";
            benchmark::RegisterBenchmark((stem + "module").c_str(), bench_host, r, k, std::size_t{0});
            benchmark::RegisterBenchmark((stem + "c_library").c_str(), bench_c_library, r, k);
        }
    }
    for (const std::size_t room : {std::size_t{16}, std::size_t{64} << 10}) {
        for (const host_route &r : {host_routes[0], host_routes[1]}) {
            const std::string name = std::string(r.name) + "_room/prose/" + std::to_string(room);
            benchmark::RegisterBenchmark(name.c_str(), bench_host, r, std::size_t{0}, room);
        }
    }
    return true;
}();

}  // namespace
