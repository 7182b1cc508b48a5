// Writes one generated corpus to a file, for the whole-command comparisons:
//   make_corpus prose|documentation|markup|uniform|ascii-markup|foreign|marked BYTES FILE

#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus.hpp"

int main(int argc, char **argv) {
    using namespace hangul_bench;
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_corpus prose|documentation|markup|uniform|ascii-markup|foreign|marked BYTES FILE\n");
        return 2;
    }
    const std::string name = argv[1];
    const std::size_t size = std::strtoull(argv[2], nullptr, 10);
    // Each points at an element of its table, so it outlives the loops; null means no match there.
    const corpus_kind *kind = nullptr;
    const faulty_kind *faulty = nullptr;
    for (const corpus_kind &k : corpus_kinds)
        if (name == corpus_name(k)) kind = &k;
    for (const faulty_kind &k : faulty_kinds)
        if (name == faulty_name(k)) faulty = &k;
    if (!kind && !faulty) {
        std::fprintf(stderr, "make_corpus: no corpus named %s\n", argv[1]);
        return 2;
    }
    const pair_map pairs = read_pairs(HANGUL_PAIR_FILE);
    // A name is looked up in both tables, and the first one wins if both should match.
    const bytes text = kind ? make_corpus(*kind, pairs, size) : make_faulty_corpus(*faulty, pairs, size);
    std::FILE *out = std::fopen(argv[3], "wb");
    // The order matters: nothing is written unless the open succeeded, and the close is checked
    // because buffered bytes may reach the disk, and fail, only then. An empty corpus passes, as 0
    // bytes written equals its size.
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
