// The gconv bridge against the C library's own CP949, both through iconv(3) on the same 1 MiB
// buffers of each corpus: code page 949 to UTF-8 and UTF-16LE, UTF-8 to code page 949, and what
// opening and closing a descriptor costs. Named like the module benchmarks ("module" is the
// bridge here), so that the ratio table of hangul_bench lists them with their ratios. Built
// where the bridge is built; GCONV_PATH points the C library at the build tree's gconv folder.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "corpus.hpp"

namespace {

using namespace hangul_bench;

constexpr std::size_t corpus_size = std::size_t{1} << 20;

struct route {
    const char *name;
    const char *to, *from;  // the bridge's names
    const char *libc_to, *libc_from;
    bool from_utf8;  // the input is the corpus in UTF-8
};

const route routes[] = {
    {"gconv_decode_utf8", "UTF-8", HANGUL_GCONV_NAME, "UTF-8", "CP949", false},
    {"gconv_decode_utf16le", "UTF-16LE", HANGUL_GCONV_NAME, "UTF-16LE", "CP949", false},
    {"gconv_encode_utf8", HANGUL_GCONV_NAME, "UTF-8", "CP949", "UTF-8", true},
};

iconv_t open_or_throw(const char *to, const char *from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no conversion from ") + from + " to " + to);
    return cd;
}

// One whole-buffer call; the output's size, or -1 when the input was not all converted.
long convert(iconv_t cd, const bytes &input, bytes &output) {
    char *in = const_cast<char *>(reinterpret_cast<const char *>(input.data()));
    char *out = reinterpret_cast<char *>(output.data());
    std::size_t in_left = input.size(), out_left = output.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const std::size_t result = iconv(cd, &in, &in_left, &out, &out_left);
    return result == static_cast<std::size_t>(-1) || in_left != 0 ? -1 : static_cast<long>(output.size() - out_left);
}

void bench_route(benchmark::State &state, const char *to, const char *from, const bytes *input) {
    iconv_t cd = open_or_throw(to, from);
    bytes output(4 * input->size() + 16);
    for (auto _ : state) {
        if (convert(cd, *input, output) < 0) {
            state.SkipWithError("not all of the input was converted");
            break;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input->size()));
}

void bench_open_close(benchmark::State &state, const char *to, const char *from) {
    for (auto _ : state) iconv_close(open_or_throw(to, from));
}

// The corpora in code page 949 and in UTF-8, made once, before main.
std::vector<std::pair<bytes, bytes>> &corpora() {
    static std::vector<std::pair<bytes, bytes>> made;
    return made;
}

const bool registered = [] {
    setenv("GCONV_PATH", HANGUL_GCONV_DIR, 1);  // before the process opens its first conversion
    const pair_map pairs = read_pairs(HANGUL_PAIR_FILE);
    corpora().reserve(std::size(corpus_kinds));
    for (const corpus_kind kind : corpus_kinds) {
        bytes cp949 = make_corpus(kind, pairs, corpus_size), utf8(3 * cp949.size());
        iconv_t cd = open_or_throw("UTF-8", HANGUL_GCONV_NAME);
        utf8.resize(static_cast<std::size_t>(convert(cd, cp949, utf8)));
        iconv_close(cd);
        corpora().emplace_back(std::move(cp949), std::move(utf8));
        const auto &[code, unicode] = corpora().back();
        for (const route &r : routes) {
            const std::string stem = std::string(r.name) + "/" + corpus_name(kind) + "/";
            const bytes *input = r.from_utf8 ? &unicode : &code;
            benchmark::RegisterBenchmark((stem + "module").c_str(), bench_route, r.to, r.from, input);
            benchmark::RegisterBenchmark((stem + "c_library").c_str(), bench_route, r.libc_to, r.libc_from, input);
        }
    }
    benchmark::RegisterBenchmark("gconv_open_close/descriptor/module", bench_open_close, "UTF-8", HANGUL_GCONV_NAME);
    benchmark::RegisterBenchmark("gconv_open_close/descriptor/c_library", bench_open_close, "UTF-8", "CP949");
    return true;
}();

}  // namespace
