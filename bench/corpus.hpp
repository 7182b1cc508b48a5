// The benchmark corpora: code page 949 text of four kinds, generated reproducibly from a fixed
// seed, so every run of every machine converts the same bytes and nothing large is committed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hangul_bench {

using bytes = std::vector<std::uint8_t>;

// Code -> code point, the pairs the modules carry (the pair file less 0xA2E6 and 0xA2E7).
using pair_map = std::map<std::uint16_t, std::uint32_t>;
pair_map read_pairs(const std::string &pair_file);

enum class corpus_kind {
    prose,          // Hangul-dense prose: about a quarter ASCII spaces and punctuation
    documentation,  // mixed documentation: about three quarters ASCII
    markup,         // ASCII-heavy markup: about 97% ASCII
    uniform,        // every double-byte character of the table, drawn uniformly
    ascii_markup,   // the markup without its Korean text: single-byte characters alone
};

// Every kind, in the order the benchmarks report them.
inline constexpr corpus_kind corpus_kinds[] = {corpus_kind::prose, corpus_kind::documentation, corpus_kind::markup,
                                               corpus_kind::uniform, corpus_kind::ascii_markup};

const char *corpus_name(corpus_kind kind);

// About `size` bytes (never more) of code page 949 text of the given kind, ending on a
// character boundary. The same seed, kind and size give the same bytes everywhere.
bytes make_corpus(corpus_kind kind, const pair_map &pairs, std::size_t size,
                  std::uint64_t seed = 949);

// Texts with a fault every few characters, for what leaving faults out or stepping over them
// costs.
enum class faulty_kind {
    foreign,  // UTF-8 words of Chinese, Thai and Arabic, a third each: most characters lack a
              // counterpart in code page 949 (all but the Hanja)
    marked,   // the prose corpus with A2 E6, a pair without a mapping, after every tenth
              // double-byte character
};
inline constexpr faulty_kind faulty_kinds[] = {faulty_kind::foreign, faulty_kind::marked};
const char *faulty_name(faulty_kind kind);
bytes make_faulty_corpus(faulty_kind kind, const pair_map &pairs, std::size_t size, std::uint64_t seed = 949);

// The share of characters (not bytes) of a code page 949 text that are single-byte.
double ascii_share(const bytes &cp949);

}  // namespace hangul_bench
