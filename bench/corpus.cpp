/*
 * Builds benchmark texts in memory from a table of code pairs and a seed. make_corpus sets up one
 * text_writer, which sorts the pairs into pools, shuffles the common syllables and then appends
 * words until the requested size is nearly reached. The kinds differ in how they choose between
 * Korean words and ASCII tokens, mostly by steering on the writer's running share of single-byte
 * characters. One random_source feeds the shuffle and each later draw, so adding, removing or
 * reordering a draw changes all the bytes that follow. The faulty texts either bypass the writer
 * or splice extra bytes into finished prose.
 */
#include "corpus.hpp"

#include "pair_file.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace hangul_bench {

pair_map read_pairs(const std::string &pair_file) {
    pair_map pairs;
    // emplace keeps the first code point if a code occurs twice. The map iterates in code order,
    // so the pools built from it do not depend on the order of the file.
    for (const hangul_pairs::pair &p : hangul_pairs::read_pair_file(pair_file))
        if (!hangul_pairs::is_left_out(p.code)) pairs.emplace(static_cast<std::uint16_t>(p.code), p.unicode);
    return pairs;
}

const char *corpus_name(corpus_kind kind) {
    switch (kind) {
    case corpus_kind::prose: return "prose";
    case corpus_kind::documentation: return "documentation";
    case corpus_kind::markup: return "markup";
    case corpus_kind::uniform: return "uniform";
    case corpus_kind::ascii_markup: return "ascii-markup";
    }
    return "?";
}

// Any byte from 0x80 up counts as the lead of a two-byte character and its trail is skipped
// unread. Three ASCII bytes and one double-byte character give 3/4 = 0.75, and an empty text gives
// 0 instead of dividing by zero.
double ascii_share(const bytes &cp949) {
    std::size_t characters = 0, ascii = 0;
    for (std::size_t i = 0; i < cp949.size(); ++characters) {
        const bool single = cp949[i] < 0x80;
        ascii += single;
        i += single ? 1 : 2;
    }
    return characters ? static_cast<double>(ascii) / static_cast<double>(characters) : 0.0;
}

namespace {

// splitmix64: tiny, and fully specified here, so the corpora do not depend on how a standard
// library implements its distributions.
class random_source {
  public:
    explicit random_source(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // Takes the high 64 bits of the 128-bit product, which scales the draw without a division: for
    // n = 100, a draw of 2^63 gives 50. With n = 0 the result is 0, so callers that index with it
    // need a non-empty list.
    std::size_t below(std::size_t n) {  // uniform in [0, n)
        __extension__ using wide = unsigned __int128;
        return static_cast<std::size_t>((static_cast<wide>(next()) * n) >> 64);
    }
    bool chance(unsigned percent) { return below(100) < percent; }

  private:
    std::uint64_t state_;
};

// Draws from a list with Zipf-like weights 1/(rank + 1) after a seeded shuffle, so that some
// syllables recur as often as they do in real text.
class zipf_pool {
  public:
    zipf_pool(std::vector<std::uint16_t> codes, random_source &rng) : codes_(std::move(codes)) {
        // Fisher-Yates shuffle: position i - 1 swaps with one at or before it, so each order is
        // possible. It takes one draw per step, which is why the pool's size shifts everything
        // drawn afterwards.
        for (std::size_t i = codes_.size(); i > 1; --i) std::swap(codes_[i - 1], codes_[rng.below(i)]);
        double total = 0;
        for (std::size_t rank = 0; rank < codes_.size(); ++rank)
            cumulative_.push_back(total += 1.0 / static_cast<double>(rank + 1));
    }
    // Inverts the running sums by binary search. With three codes the sums are 1, 1.5 and about
    // 1.83, so a point of 1.2 selects index 1. The top 53 bits fill a double exactly, giving a
    // fraction below 1, and the min covers a product that rounds up to the total. The pool must
    // not be empty.
    std::uint16_t draw(random_source &rng) const {
        const double at = static_cast<double>(rng.next() >> 11) * 0x1p-53 * cumulative_.back();
        const auto rank = std::upper_bound(cumulative_.begin(), cumulative_.end(), at) - cumulative_.begin();
        return codes_[std::min(static_cast<std::size_t>(rank), codes_.size() - 1)];
    }

  private:
    std::vector<std::uint16_t> codes_;
    std::vector<double> cumulative_;
};

// The pairs of the table, sorted into the groups text draws from.
struct character_pools {
    std::vector<std::uint16_t> common_hangul;     // KS X 1001 syllables, leads 0xB0..0xC8
    std::vector<std::uint16_t> extension_hangul;  // the other 8,822 syllables
    std::vector<std::uint16_t> hanja;
    std::vector<std::uint16_t> symbols;  // punctuation, letters, box drawing, full-width forms
    std::vector<std::uint16_t> all;

    explicit character_pools(const pair_map &pairs) {
        for (const auto &[code, unicode] : pairs) {
            all.push_back(code);
            const bool syllable = unicode >= 0xAC00 && unicode <= 0xD7A3;
            const bool ideograph = (unicode >= 0x4E00 && unicode <= 0x9FFF) ||
                                   (unicode >= 0xF900 && unicode <= 0xFAFF);
            // Both bytes decide: the lead must be at least 0xB0 and the trail at least 0xA1. A
            // syllable at 0xB0A1 is therefore common, while one at 0xB041 goes to the extension
            // pool because of its trail.
            if (syllable) (code >= 0xB0A1 && (code & 0xFF) >= 0xA1 ? common_hangul : extension_hangul).push_back(code);
            else if (ideograph) hanja.push_back(code);
            else symbols.push_back(code);
        }
    }
};

class text_writer {
  public:
    text_writer(const pair_map &pairs, std::size_t size, std::uint64_t seed)
        : pools_(pairs), rng_(seed), common_(pools_.common_hangul, rng_), size_(size) {}

    bool room_for(std::size_t n) const { return text_.size() + n <= size_; }
    double share() const {
        return characters_ ? static_cast<double>(ascii_) / static_cast<double>(characters_) : 0.0;
    }
    random_source &rng() { return rng_; }

    // A word of two to five characters: mostly common syllables, some extension syllables,
    // Hanja and symbols, as Korean text mixes them.
    void korean_word() {
        const std::size_t length = 2 + rng_.below(4);
        // Checks for two bytes before each character, so a word at the end of the text is cut
        // short between characters, never inside one.
        for (std::size_t i = 0; i < length && room_for(2); ++i) {
            const std::size_t pick = rng_.below(100);
            const std::uint16_t code = pick < 93   ? common_.draw(rng_)
                                       : pick < 97 ? any(pools_.extension_hangul)
                                       : pick < 99 ? any(pools_.hanja)
                                                   : any(pools_.symbols);
            double_byte(code);
        }
    }
    void any_double_byte() { double_byte(any(pools_.all)); }
    // A token that does not fit is dropped whole and leaves the counts untouched, so the share
    // describes only what was written.
    void ascii(std::string_view s) {
        if (!room_for(s.size())) return;
        text_.insert(text_.end(), s.begin(), s.end());
        ascii_ += s.size();
        characters_ += s.size();
    }
    template <std::size_t N>
    std::string_view any(const std::array<std::string_view, N> &words) { return words[rng_.below(N)]; }

    // Callable only on an rvalue, since it moves the text out and leaves the writer spent.
    bytes finish() && { return std::move(text_); }

  private:
    // The pool must hold something, so the pair map has to supply extension syllables, Hanja and
    // symbols for korean_word to draw from.
    std::uint16_t any(const std::vector<std::uint16_t> &pool) { return pool[rng_.below(pool.size())]; }
    void double_byte(std::uint16_t code) {
        text_.push_back(static_cast<std::uint8_t>(code >> 8));
        text_.push_back(static_cast<std::uint8_t>(code));
        ++characters_;
    }

    // Members initialise in this order, and common_ needs both the filled pools_ and the seeded
    // rng_, so these three must stay in sequence.
    character_pools pools_;
    random_source rng_;
    zipf_pool common_;
    std::size_t size_;
    bytes text_;
    std::size_t ascii_ = 0, characters_ = 0;
};

constexpr std::array<std::string_view, 4> sentence_ends{". ", ", ", "? ", ".\n"};
constexpr std::array<std::string_view, 24> doc_words{
    "the",    "module",  "converts", "buffer", "returns", "errno",   "_icv_iconv()", "input",
    "output", "cursor",  "E2BIG",    "bytes",  "0x3F",    "handle",  "size_t",       "EILSEQ",
    "call",   "UCS-2LE", "with",     "table",  "-j 8",    "`make`",  "README.md",    "1024"};
constexpr std::array<std::string_view, 12> markup_tags{
    "<td class=\"name\">", "</td>",      "<tr>\n  ",          "</tr>\n", "<a href=\"/docs/",
    "index.html\">",       "</a>",       "<span lang=\"ko\">", "</span>", "<p>\n",
    "&nbsp;",              "<br/>\n"};

// Alternates a Korean word or an ASCII token, whichever brings the running share of
// single-byte characters closer to the target, so each kind lands near its share.
template <class AsciiToken>
bytes mixed_text(text_writer w, double target_ascii, AsciiToken ascii_token) {
    // The longest Korean word takes 10 bytes and its space one more, so 16 is enough for it. A
    // longer tag may be dropped near the end, but the space still adds a byte each round, so the
    // loop always finishes.
    while (w.room_for(16)) {
        if (target_ascii >= 1.0 || w.share() < target_ascii) ascii_token(w);
        else w.korean_word();
        w.ascii(" ");
    }
    return std::move(w).finish();
}

// Appends the UTF-8 of code point c.
void append_utf8(bytes &b, std::uint32_t c) {
    const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v); };
    if (c < 0x80) {
        b.push_back(byte(c));
    } else if (c < 0x800) {
        b.insert(b.end(), {byte(0xC0 | c >> 6), byte(0x80 | (c & 0x3F))});
    } else {
        b.insert(b.end(), {byte(0xE0 | c >> 12), byte(0x80 | (c >> 6 & 0x3F)), byte(0x80 | (c & 0x3F))});
    }
}

bytes foreign_text(std::size_t size, std::uint64_t seed) {
    struct script {
        std::uint32_t first, last;
    };
    constexpr script scripts[] = {{0x4E00, 0x9FA5}, {0x0E01, 0x0E3A}, {0x0621, 0x064A}};  // CJK, Thai, Arabic
    random_source rng(seed);
    bytes text;
    while (text.size() + 16 <= size) {
        const script &s = scripts[rng.below(3)];
        // The + 1 makes the last code point of the range reachable.
        for (std::size_t length = 2 + rng.below(5); length > 0; --length)
            append_utf8(text, s.first + static_cast<std::uint32_t>(rng.below(s.last - s.first + 1)));
        text.push_back(' ');
    }
    return text;
}

// The prose with A2 E6 after every tenth double-byte character, within size.
bytes marked_prose(const pair_map &pairs, std::size_t size, std::uint64_t seed) {
    // Shorter prose leaves room for the marks. For a size of 1000 it has at most 900 bytes, thus
    // at most 450 double-byte characters and 45 marks of two bytes, 990 in all.
    const bytes prose = make_corpus(corpus_kind::prose, pairs, size - size / 10, seed);
    bytes text;
    std::size_t pairs_seen = 0;
    // Four bytes cover the largest step, a double-byte character followed by a mark.
    for (std::size_t i = 0; i < prose.size() && text.size() + 4 <= size;) {
        const std::size_t length = prose[i] < 0x80 ? 1 : 2;
        text.insert(text.end(), prose.begin() + static_cast<std::ptrdiff_t>(i),
                    prose.begin() + static_cast<std::ptrdiff_t>(i + length));
        i += length;
        // The count advances only for double-byte characters, because && skips the increment for
        // ASCII.
        if (length == 2 && ++pairs_seen % 10 == 0) text.insert(text.end(), {0xA2, 0xE6});
    }
    return text;
}

}  // namespace

const char *faulty_name(faulty_kind kind) { return kind == faulty_kind::foreign ? "foreign" : "marked"; }

bytes make_faulty_corpus(faulty_kind kind, const pair_map &pairs, std::size_t size, std::uint64_t seed) {
    return kind == faulty_kind::foreign ? foreign_text(size, seed) : marked_prose(pairs, size, seed);
}

bytes make_corpus(corpus_kind kind, const pair_map &pairs, std::size_t size, std::uint64_t seed) {
    text_writer w(pairs, size, seed);
    switch (kind) {
    case corpus_kind::prose:  // words separated by a space, now and then a sentence end
        while (w.room_for(16)) {
            w.korean_word();
            // Holds the share near a quarter. After a first word of four characters the share is
            // 0, so a two-character ending follows and raises it to 2/6; another four-character
            // word lowers it to 2/10, and an ending is due again.
            w.ascii(w.share() < 0.25 ? w.any(sentence_ends) : " ");
        }
        return std::move(w).finish();
    case corpus_kind::documentation:
        return mixed_text(std::move(w), 0.75, [](text_writer &t) { t.ascii(t.any(doc_words)); });
    case corpus_kind::markup:
        return mixed_text(std::move(w), 0.97, [](text_writer &t) { t.ascii(t.any(markup_tags)); });
    case corpus_kind::uniform:
        while (w.room_for(2)) w.any_double_byte();
        return std::move(w).finish();
    case corpus_kind::ascii_markup:
        // A target of 1.0 makes mixed_text choose the ASCII token each time, whatever the share.
        return mixed_text(std::move(w), 1.0, [](text_writer &t) { t.ascii(t.any(markup_tags)); });
    }
    // Reached only for a value outside the enumerators, which yields an empty text.
    return {};
}

}  // namespace hangul_bench
