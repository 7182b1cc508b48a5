// What opening a conversion costs, and a short conversion as a server makes one per request:
// hangul_iconv_open and hangul_iconv_close on each route whose module is already loaded,
// against the C library's iconv_open and iconv_close on the same pair of names, both timed as
// one open and one close per iteration; then open, one call on 63 bytes of Korean prose and
// close, each way between code page 949 and UTF-8, beside the call alone on an open descriptor
// and the module's own call on the same characters (its searches, one per double-byte
// character: what the host cannot take off the call).

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <stdexcept>
#include <string>

#include "corpus.hpp"
#include "hangul_iconv.h"
#include "support/module.hpp"

namespace {

using hangul_bench::bytes;

void bench_host_open_close(benchmark::State &state, const char *to, const char *from) {
    // The first open loads the module; the loop measures the opens that follow it.
    hangul_iconv_t first = hangul_iconv_open(to, from);
    if (first == HANGUL_ICONV_FAILED_HANDLE) {
        state.SkipWithError(hangul_iconv_last_error());
        return;
    }
    hangul_iconv_close(first);
    for (auto _ : state) {
        hangul_iconv_t cd = hangul_iconv_open(to, from);
        benchmark::DoNotOptimize(cd);
        hangul_iconv_close(cd);
    }
}

void bench_c_library_open_close(benchmark::State &state, const char *to, const char *from) {
    iconv_t first = iconv_open(to, from);
    if (first == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("the C library has no such conversion");
        return;
    }
    iconv_close(first);
    for (auto _ : state) {
        iconv_t cd = iconv_open(to, from);
        benchmark::DoNotOptimize(cd);
        iconv_close(cd);
    }
}

#define HANGUL_OPEN_BENCH(name, to, from)                                                             \
    BENCHMARK_CAPTURE(bench_host_open_close, name, to, from)->Name("open_close/" #name "/hangul_iconv"); \
    BENCHMARK_CAPTURE(bench_c_library_open_close, name, to, from)->Name("open_close/" #name "/c_library")

HANGUL_OPEN_BENCH(cp949_to_ucs2le, "UCS-2LE", "CP949");
HANGUL_OPEN_BENCH(cp949_to_utf8, "UTF-8", "CP949");
HANGUL_OPEN_BENCH(utf8_to_cp949, "CP949", "UTF-8");

// The request's text: the first 63 bytes of the prose corpus in code page 949 (62 where a pair
// would be cut), and the same characters in UTF-8 and in UCS-2BE.
struct request_text {
    bytes cp949, utf8, ucs2be;
};

bytes converted(const bytes &input, const char *to, const char *from) {
    hangul_iconv_t cd = hangul_iconv_open(to, from);
    if (cd == HANGUL_ICONV_FAILED_HANDLE) throw std::runtime_error(hangul_iconv_last_error());
    bytes output(4 * input.size());
    char *in = const_cast<char *>(reinterpret_cast<const char *>(input.data()));
    char *out = reinterpret_cast<char *>(output.data());
    std::size_t in_left = input.size(), out_left = output.size();
    const std::size_t result = hangul_iconv(cd, &in, &in_left, &out, &out_left);
    hangul_iconv_close(cd);
    if (result != 0 || in_left != 0) throw std::runtime_error(std::string("the request's text does not convert to ") + to);
    output.resize(output.size() - out_left);
    return output;
}

const request_text &request() {
    static const request_text text = [] {
        request_text t;
        const bytes prose = hangul_bench::make_corpus(hangul_bench::corpus_kind::prose,
                                                      hangul_bench::read_pairs(HANGUL_PAIR_FILE), 4096);
        std::size_t end = 0;
        for (std::size_t length; end < prose.size(); end += length) {
            length = prose[end] < 0x80 ? 1 : 2;
            if (end + length > 63) break;
        }
        t.cp949.assign(prose.begin(), prose.begin() + static_cast<std::ptrdiff_t>(end));
        t.utf8 = converted(t.cp949, "UTF-8", "CP949");
        t.ucs2be = converted(t.cp949, "UCS-2BE", "CP949");
        return t;
    }();
    return text;
}

// One way of the request: the names for either library, its input, and the module behind it
// with that module's input.
struct request_route {
    const char *to, *from;
    bytes request_text::*input;
    const char *module_path;
    bytes request_text::*module_input;
};
const request_route decode{"UTF-8", "CP949", &request_text::cp949, HANGUL_DECODER_BIG, &request_text::cp949};
const request_route encode{"CP949", "UTF-8", &request_text::utf8, HANGUL_ENCODER, &request_text::ucs2be};

// One call on the whole input into ample room, in the module contract's terms; false when it
// did not convert it all.
template <class Call>
bool call_once(Call &&call, const bytes &input, char *output, std::size_t room) {
    const char *in = reinterpret_cast<const char *>(input.data());
    std::size_t in_left = input.size();
    return call(&in, &in_left, &output, &room) == 0 && in_left == 0;
}

void count_bytes(benchmark::State &state, const bytes &input) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

// The two libraries' open, call and close, by the same names.
struct host_library {
    static hangul_iconv_t open(const char *to, const char *from) { return hangul_iconv_open(to, from); }
    static std::size_t convert(hangul_iconv_t cd, char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
        return hangul_iconv(cd, in, in_left, out, out_left);
    }
    static void close(hangul_iconv_t cd) { hangul_iconv_close(cd); }
};
struct c_library {
    static iconv_t open(const char *to, const char *from) { return iconv_open(to, from); }
    static std::size_t convert(iconv_t cd, char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
        return iconv(cd, in, in_left, out, out_left);
    }
    static void close(iconv_t cd) { iconv_close(cd); }
};

// The request through one library: opened, converted and closed each time, or converted alone
// on a descriptor kept open (and reset before each call).
template <class library>
void bench_request(benchmark::State &state, const request_route &r, bool opened_each_time) {
    const bytes &input = request().*r.input;
    char output[256];
    const auto kept = library::open(r.to, r.from);  // loads what the opens need, once
    for (auto _ : state) {
        const auto cd = opened_each_time ? library::open(r.to, r.from) : kept;
        if (!opened_each_time) library::convert(cd, nullptr, nullptr, nullptr, nullptr);
        const bool whole = call_once([cd](const char **in, std::size_t *il, char **out, std::size_t *ol) {
            return library::convert(cd, const_cast<char **>(in), il, out, ol);
        }, input, output, sizeof output);
        if (opened_each_time) library::close(cd);
        if (!whole) {
            state.SkipWithError("the request did not convert");
            break;
        }
        benchmark::ClobberMemory();
    }
    library::close(kept);
    count_bytes(state, input);
}
void bench_host_request(benchmark::State &state, const request_route &r, bool opened_each_time) {
    bench_request<host_library>(state, r, opened_each_time);
}
void bench_c_library_request(benchmark::State &state, const request_route &r, bool opened_each_time) {
    bench_request<c_library>(state, r, opened_each_time);
}

void bench_module_request(benchmark::State &state, const request_route &r) {
    const hangul_test::module mod(r.module_path);
    const hangul_test::open_handle handle(mod);
    const bytes &input = request().*r.module_input;
    char output[256];
    for (auto _ : state) {
        if (!call_once(handle.call(), input, output, sizeof output)) {
            state.SkipWithError("the request did not convert");
            break;
        }
        benchmark::ClobberMemory();
    }
    count_bytes(state, input);
}

#define HANGUL_REQUEST_BENCH(name)                                                                         \
    BENCHMARK_CAPTURE(bench_host_request, name, name, true)->Name("request/" #name "/hangul_iconv");       \
    BENCHMARK_CAPTURE(bench_c_library_request, name, name, true)->Name("request/" #name "/c_library");     \
    BENCHMARK_CAPTURE(bench_host_request, name, name, false)->Name("request/" #name "/hangul_iconv_call"); \
    BENCHMARK_CAPTURE(bench_c_library_request, name, name, false)->Name("request/" #name "/c_library_call"); \
    BENCHMARK_CAPTURE(bench_module_request, name, name)->Name("request/" #name "/module_call")

HANGUL_REQUEST_BENCH(decode);
HANGUL_REQUEST_BENCH(encode);

}  // namespace
