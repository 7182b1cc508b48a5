// What opening a conversion costs: hangul_iconv_open and hangul_iconv_close on each route whose
// module is already loaded, against the C library's iconv_open and iconv_close on the same
// pair of names. Both are timed as one open and one close per iteration.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include "hangul_iconv.h"

namespace {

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

}  // namespace
