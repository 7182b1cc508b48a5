// The three conversions on the same buffers in one binary: each module through its entry point,
// the C library's iconv(3) for the same pair of encodings, and the bare cost of the lookups the
// modules make (one bsearch per double-byte character, nothing around it). Reports bytes of
// input per second, then a table of the ratios between the three.
//
//   hangul_bench [--corpus=FILE]... [Google Benchmark flags]
//
// FILE is code page 949 text converted in addition to the generated corpora.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "hangul_core.h"
#include "support/module.hpp"

namespace {

using namespace hangul_bench;

constexpr std::size_t corpus_size = std::size_t{1} << 20;

using hangul_test::module;

// One direction of conversion, by the module and by the C library's names for the same pair.
struct conversion {
    const char *name;
    const module *mod;
    const char *from, *to;  // iconv_open's names
    bool from_ucs2;         // the input is UCS-2BE rather than code page 949
};

// A corpus in both input forms, and the keys the modules search for in each direction.
struct corpus {
    std::string name;
    bytes cp949, ucs2be;
    std::vector<std::uint16_t> codes;         // every double-byte code, in text order
    std::vector<std::uint32_t> code_points;   // every code point above U+007F, in text order
};

// Runs one whole-buffer call of an iconv-style function; false when it did not convert all.
template <class Call>
bool convert_all(Call &&call, const bytes &input, bytes &output, std::size_t &written) {
    const char *in = reinterpret_cast<const char *>(input.data());
    char *out = reinterpret_cast<char *>(output.data());
    std::size_t in_left = input.size(), out_left = output.size();
    const std::size_t result = call(&in, &in_left, &out, &out_left);
    written = output.size() - out_left;
    return result == 0 && in_left == 0;
}

std::size_t output_room(const conversion &c, const bytes &input) {
    return c.from_ucs2 ? input.size() : 2 * input.size();
}

const bytes &input_of(const conversion &c, const corpus &text) { return c.from_ucs2 ? text.ucs2be : text.cp949; }

bytes module_output(const conversion &c, const bytes &input) {
    bytes output(output_room(c, input));
    void *handle = c.mod->open();
    std::size_t written = 0;
    const bool whole = convert_all(
        [&](const char **in, std::size_t *il, char **out, std::size_t *ol) {
            return c.mod->iconv(handle, in, il, out, ol);
        },
        input, output, written);
    c.mod->close(handle);
    if (!whole) return {};
    output.resize(written);
    return output;
}

// The module's conversion of the whole buffer, in calls of at most `piece` input bytes each: one
// call, or as a caller with a small buffer makes them (the host's UTF-8 routes hand a module
// 8 KiB at a time). Short calls take the character-by-character path, calls of a few KiB
// windows no larger than the call.
void bench_module(benchmark::State &state, const conversion &c, const corpus &text, std::size_t piece) {
    const bytes &input = input_of(c, text);
    bytes output(output_room(c, input));
    void *handle = c.mod->open();
    for (auto _ : state) {
        const char *in = reinterpret_cast<const char *>(input.data());
        char *out = reinterpret_cast<char *>(output.data());
        std::size_t left = input.size(), out_left = output.size();
        while (left > 0) {
            std::size_t in_left = std::min(piece, left);
            const std::size_t offered = in_left;
            const std::size_t result = c.mod->iconv(handle, &in, &in_left, &out, &out_left);
            const std::size_t consumed = offered - in_left;
            left -= consumed;
            // A piece that ends inside a character stops on it with EINVAL; the next piece
            // starts there.
            if (result == ICV_FAILED_SIZE && (errno != EINVAL || consumed == 0)) break;
        }
        if (left > 0) {
            state.SkipWithError("the module did not convert the whole input");
            break;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    c.mod->close(handle);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

void bench_c_library(benchmark::State &state, const conversion &c, const corpus &text) {
    const bytes &input = input_of(c, text);
    bytes output(output_room(c, input));
    iconv_t cd = iconv_open(c.to, c.from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("the C library has no such conversion");
        return;
    }
    for (auto _ : state) {
        std::size_t written = 0;
        const bool whole = convert_all(
            [&](const char **in, std::size_t *il, char **out, std::size_t *ol) {
                return iconv(cd, const_cast<char **>(in), il, out, ol);
            },
            input, output, written);
        if (!whole) {
            state.SkipWithError("the C library did not convert the whole input");
            break;
        }
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
    // Both ran on the same bytes; say so when their outputs differ, as the ratio then compares
    // different work.
    const bytes ours = module_output(c, input);
    if (!state.error_occurred() &&
        (ours.size() > output.size() || !std::equal(ours.begin(), ours.end(), output.begin())))
        state.SetLabel("output differs from the module's");
}

// The lookups exactly as the modules make them: a key on the stack, the C library's bsearch
// over the 17,046 records, the comparator in this unit so that the compiler inlines it.
int node_compare(const void *key, const void *record) {
    return int{static_cast<const map_entry *>(key)->code} - int{static_cast<const map_entry *>(record)->code};
}
int node_compare2(const void *key, const void *record) {
    return static_cast<int>(static_cast<const map_entry *>(key)->unicode -
                            static_cast<const map_entry *>(record)->unicode);
}

void bench_bare_search(benchmark::State &state, const conversion &c, const corpus &text,
                       const map_entry *table) {
    std::uint32_t found_sum = 0;
    for (auto _ : state) {
        if (c.from_ucs2) {
            for (const std::uint32_t code_point : text.code_points) {
                map_entry key{};
                key.unicode = code_point;
                const auto *found = static_cast<const map_entry *>(
                    std::bsearch(&key, table, MAP_ENTRY_COUNT, sizeof key, node_compare2));
                found_sum += found ? found->code : 0x3F;
            }
        } else {
            for (const std::uint16_t code : text.codes) {
                map_entry key{};
                key.code = code;
                const auto *found = static_cast<const map_entry *>(
                    std::bsearch(&key, table, MAP_ENTRY_COUNT, sizeof key, node_compare));
                found_sum += found ? found->unicode : 0xFFFD;
            }
        }
        benchmark::DoNotOptimize(found_sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input_of(c, text).size()));
}

corpus make_named_corpus(std::string name, bytes cp949, const module &big_decoder) {
    corpus text{std::move(name), std::move(cp949), {}, {}, {}};
    const conversion to_ucs2be{"", &big_decoder, "", "", false};
    text.ucs2be = module_output(to_ucs2be, text.cp949);
    if (text.ucs2be.empty() && !text.cp949.empty())
        throw std::runtime_error(text.name + " is not valid code page 949 text");
    for (std::size_t i = 0; i < text.cp949.size();) {
        if (text.cp949[i] < 0x80) { ++i; continue; }
        text.codes.push_back(static_cast<std::uint16_t>(text.cp949[i] << 8 | text.cp949[i + 1]));
        i += 2;
    }
    for (std::size_t i = 0; i + 1 < text.ucs2be.size(); i += 2) {
        const std::uint32_t u = static_cast<std::uint32_t>(text.ucs2be[i] << 8 | text.ucs2be[i + 1]);
        if (u > 0x7F) text.code_points.push_back(u);
    }
    return text;
}

bytes read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Prints, after the usual console report, one row per conversion and corpus: the three
// throughputs and the ratios the project tracks. With repetitions it uses the medians.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) continue;
            auto &slot = rates_[run.run_name.function_name];
            if (median || slot == 0) slot = rate->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n| conversion | corpus | module MB/s | C library MB/s | bare searches MB/s | "
                    "module / C library | module time / bare search time | in calls of 64 B MB/s | "
                    "in calls of 8 KiB MB/s |\n"
                    "|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
        for (const auto &[name, rate] : rates_) {
            const std::string suffix = "/module";
            if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix)) continue;
            const std::string stem = name.substr(0, name.size() - suffix.size());
            const auto slash = stem.find('/');
            const double c_library = lookup(stem + "/c_library"), bare = lookup(stem + "/bare_search");
            std::printf("| %s | %s | %.0f | %s | %s | %s | %s | %s | %s |\n", stem.substr(0, slash).c_str(),
                        stem.substr(slash + 1).c_str(), rate / 1e6, number(c_library / 1e6, "%.0f").c_str(),
                        number(bare / 1e6, "%.0f").c_str(), number(rate / c_library, "%.2fx").c_str(),
                        number(bare / rate, "%.2f").c_str(),
                        number(lookup(stem + "/calls_of_64") / 1e6, "%.0f").c_str(),
                        number(lookup(stem + "/calls_of_8192") / 1e6, "%.0f").c_str());
        }
        std::fflush(stdout);
    }

  private:
    double lookup(const std::string &name) const {
        const auto it = rates_.find(name);
        return it == rates_.end() ? 0 : it->second;
    }
    static std::string number(double value, const char *format) {
        if (!(value > 0) || value > 1e300) return "-";
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        return text;
    }
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char **argv) try {
    std::vector<std::string> user_files;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--corpus=", 9) == 0) user_files.emplace_back(argv[i] + 9);
        else argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    static const module encoder(HANGUL_ENCODER), little(HANGUL_DECODER_LITTLE), big(HANGUL_DECODER_BIG);
    static const std::vector<conversion> conversions{
        {"decode_le", &little, "CP949", "UCS-2LE", false},
        {"decode_be", &big, "CP949", "UCS-2BE", false},
        {"encode", &encoder, "UCS-2BE", "CP949", true},
    };
    const auto *by_code = little.symbol<const map_entry>("uhang_uni_tbl");
    const auto *by_code_point = encoder.symbol<const map_entry>("uni_uhang_tbl");

    static std::vector<corpus> corpora;
    const pair_map pairs = read_pairs(HANGUL_PAIR_FILE);
    for (const corpus_kind kind : corpus_kinds)
        corpora.push_back(make_named_corpus(corpus_name(kind), make_corpus(kind, pairs, corpus_size), big));
    for (const std::string &path : user_files)
        corpora.push_back(make_named_corpus("file:" + path, read_file(path), big));

    for (const corpus &text : corpora) {
        std::fprintf(stderr, "corpus %s: %zu bytes, %.1f%% of its characters single-byte, %zu double-byte\n",
                     text.name.c_str(), text.cp949.size(), 100 * ascii_share(text.cp949), text.codes.size());
        for (const conversion &c : conversions) {
            const std::string stem = std::string(c.name) + "/" + text.name + "/";
            benchmark::RegisterBenchmark((stem + "module").c_str(), bench_module, c, std::cref(text),
                                         std::numeric_limits<std::size_t>::max());
            benchmark::RegisterBenchmark((stem + "c_library").c_str(), bench_c_library, c, std::cref(text));
            for (const std::size_t piece : {std::size_t{64}, std::size_t{8192}})
                benchmark::RegisterBenchmark((stem + "calls_of_" + std::to_string(piece)).c_str(),
                                             bench_module, c, std::cref(text), piece);
            if (!(c.from_ucs2 ? text.code_points.empty() : text.codes.empty()))  // searches to time
                benchmark::RegisterBenchmark((stem + "bare_search").c_str(), bench_bare_search, c,
                                             std::cref(text), c.from_ucs2 ? by_code_point : by_code);
        }
    }
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
} catch (const std::exception &e) {
    std::fprintf(stderr, "hangul_bench: %s\n", e.what());
    return 1;
}
