// The runner's chains through the real modules and the host's UTF-8 steps, the pivot between
// them as small as one unit: whatever the pivot size, a text converts alike whole, split at
// every byte and into every room; a stop falls on the caller's input offset of the character at
// fault with the output of everything before it written; the policies keep, drop or stop at a
// substitute wherever it falls in a round.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "forms.hpp"
#include "runner.hpp"
#include "support/conversion.hpp"
#include "support/module.hpp"

namespace {

using namespace hangul_runner;
using hangul_iconv_host::form_step;
using hangul_test::bytes;
using hangul_test::convert_once;

// What a strict run needs to know of a stop: nothing that changes where it falls.
character any_stop(const void *, const byte *, std::size_t, stop) { return {character_kind::invalid, 1, 0}; }

// One direction through a chain: UTF-8 through the host's step to the encoder, or the
// big-endian decoder through the host's step to UTF-8, with a pivot of pivot_size bytes.
class chain_under_test {
  public:
    // pace_units: the rounds that each call starts with (0: as large as fit).
    chain_under_test(bool encoding, std::size_t pivot_size, policy rule, std::size_t pace_units = 0)
        : module_(encoding ? HANGUL_ENCODER : HANGUL_DECODER_BIG), handle_(module_), pivot_(pivot_size),
          form_(*hangul_iconv_host::form_of(hangul_iconv_host::encoding::utf8)), rule_(rule), pace_units_(pace_units) {
        const module_step m{module_.iconv, handle_.get(), encoding ? module_role::encoder : module_role::decoder_big};
        const buffer pivot{pivot_.data(), pivot_.size()};
        form_.substitute_unconvertible = rule.transliterate;
        chain_ = encoding ? front_then_encoder({hangul_iconv_host::form_to_ucs2be, &form_,
                                                hangul_iconv_host::taken_character_length},
                                               m, pivot)
                          : decoder_then_back(m, {hangul_iconv_host::ucs2be_to_form, &form_, 3}, pivot);
    }

    // The run as an iconv-style call whose result is the substitutes kept and the characters
    // dropped, ten apart.
    hangul_test::iconv_call call() const {
        return [this](const char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
            pace rounds{pace_units_};
            const run_result r = run(chain_, {rule_, any_stop, nullptr, true}, reinterpret_cast<const byte *>(*in),
                                     *in_left, reinterpret_cast<byte *>(*out), *out_left, rounds);
            *in += r.consumed;
            *in_left -= r.consumed;
            *out += r.written;
            *out_left -= r.written;
            if (r.why == stop::none) return r.kept + 10 * r.dropped;
            errno = error_number(r.why);
            return static_cast<std::size_t>(-1);
        };
    }

  private:
    hangul_test::module module_;
    hangul_test::open_handle handle_;
    std::vector<byte> pivot_;
    form_step form_;
    policy rule_;
    std::size_t pace_units_;
    chain chain_{};
};

const std::size_t pivot_sizes[] = {2, 3, 4, 6, 8192};

// One call on exact-size copies. The encoder writes into the caller's room before the policy
// judges its output, so where a substitute is refused or dropped the room past the output cursor
// may have changed, and nothing beyond it.
hangul_test::outcome call_once(const chain_under_test &t, const bytes &input, std::size_t room, bool substitute_may_stray) {
    if (!substitute_may_stray) return convert_once(t.call(), input, room);
    hangul_test::outcome o = hangul_test::call_on_heap_copies(t.call(), input, room);
    EXPECT_EQ(o.stray_writes_past_room, 0u);
    o.stray_writes = 0;
    return o;
}

// One- to three-byte characters of UTF-8, one- and two-byte ones of code page 949, in an
// irregular order, so that the rounds end after characters of every length.
struct text {
    bytes utf8;
    bytes cp949;
};
const text mixed = {
    {0x41, 0xEA, 0xB0, 0x80, 0xC3, 0x9F, 0x42, 0xE3, 0x80, 0x80, 0x43, 0x44, 0xC2, 0xA1, 0xEA, 0xB0, 0x81, 0x45,
     0xED, 0x9E, 0x9D},
    {0x41, 0xB0, 0xA1, 0xA9, 0xAC, 0x42, 0xA1, 0xA1, 0x43, 0x44, 0xA2, 0xAE, 0xB0, 0xA2, 0x45, 0xC8, 0xFE},
};

// Where the characters of a text begin, and its end.
std::vector<std::size_t> boundaries(const bytes &b, bool utf8) {
    std::vector<std::size_t> at = {0};
    while (at.back() < b.size()) {
        const byte lead = b[at.back()];
        at.push_back(at.back() + (lead < 0x80 ? 1 : !utf8 ? 2 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4));
    }
    return at;
}

// The text in one direction, and where its characters begin on either side.
struct sides {
    const bytes &source;
    const bytes &target;
    std::vector<std::size_t> in_at;
    std::vector<std::size_t> out_at;
    explicit sides(bool encoding)
        : source(encoding ? mixed.utf8 : mixed.cp949), target(encoding ? mixed.cp949 : mixed.utf8),
          in_at(boundaries(source, encoding)), out_at(boundaries(target, !encoding)) {}
};

bytes spliced(const bytes &b, std::size_t at, const bytes &inserted, bool keep_rest = true) {
    bytes r(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(at));
    r.insert(r.end(), inserted.begin(), inserted.end());
    if (keep_rest) r.insert(r.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
    return r;
}

TEST(runner, a_text_converts_alike_whole_split_and_in_every_room_for_every_pivot_size_and_pace) {
    for (std::size_t size : pivot_sizes) {
        for (std::size_t pace_units : {0, 1, 5}) {
            SCOPED_TRACE("pivot " + std::to_string(size) + ", rounds from " + std::to_string(pace_units));
            hangul_test::expect_replays(chain_under_test(true, size, {}, pace_units).call(), mixed.utf8, mixed.cp949);
            hangul_test::expect_replays(chain_under_test(false, size, {}, pace_units).call(), mixed.cp949, mixed.utf8);
        }
    }
}

// Failing bytes put at a character boundary of the text.
struct failure_case {
    const char *what;
    bool encoding;
    bytes inserted;
    int error;
    bool substituted = false;  // by the module, and then refused
};
const failure_case failure_cases[] = {
    {"front step: invalid UTF-8", true, {0xC0, 0x80}, EILSEQ},
    {"front step: truncated at the end", true, {0xE1, 0x80}, EINVAL},
    {"front step: beyond U+FFFF", true, {0xF0, 0x9F, 0x98, 0x80}, EILSEQ},
    {"the encoder refuses U+FFFF", true, {0xEF, 0xBF, 0xBF}, EILSEQ},
    {"the encoder substitutes U+20AC", true, {0xE2, 0x82, 0xAC}, EILSEQ, true},
    {"the decoder refuses an ill-formed pair", false, {0xB0, 0x20}, EILSEQ},
    {"the decoder: truncated at the end", false, {0xB0}, EINVAL},
    {"the decoder substitutes A2 E6", false, {0xA2, 0xE6}, EILSEQ},
};

TEST(runner, reports_every_failure_at_the_callers_offset) {
    for (const failure_case &f : failure_cases) {
        const sides text(f.encoding);
        for (std::size_t size : pivot_sizes) {
            const chain_under_test t(f.encoding, size, {});
            for (std::size_t i = 0; i < text.in_at.size(); ++i) {
                const std::size_t at = text.in_at[i];
                SCOPED_TRACE(std::string(f.what) + ", pivot " + std::to_string(size) + ", at " + std::to_string(at));
                const bytes input = spliced(text.source, at, f.inserted, f.error != EINVAL);
                const bytes before(text.target.begin(), text.target.begin() + static_cast<std::ptrdiff_t>(text.out_at[i]));
                const std::size_t room = 4 * input.size();
                EXPECT_EQ(call_once(t, input, room, f.substituted), hangul_test::stop(f.error, at, input, before, room));
            }
        }
    }
}

// A character without a counterpart at every boundary, kept as the target's substitute under
// //TRANSLIT or dropped under //IGNORE.
TEST(runner, substitutes_are_kept_or_dropped_wherever_they_fall_in_a_round) {
    struct direction {
        bool encoding;
        bytes lacking;     // a character without a counterpart, in the source
        bytes substitute;  // what the target writes for it
    };
    const direction directions[] = {{true, {0xE2, 0x82, 0xAC}, {0x3F}}, {false, {0xA2, 0xE6}, {0xEF, 0xBF, 0xBD}}};
    for (const direction &d : directions) {
        const sides text(d.encoding);
        for (std::size_t size : pivot_sizes) {
            for (std::size_t i = 0; i < text.in_at.size(); ++i) {
                SCOPED_TRACE(std::string(d.encoding ? "to" : "from") + " code page 949, pivot " + std::to_string(size) +
                             ", at " + std::to_string(text.in_at[i]));
                const bytes input = spliced(text.source, text.in_at[i], d.lacking);
                const std::size_t room = 4 * input.size();
                hangul_test::outcome kept =
                    hangul_test::success(input, spliced(text.target, text.out_at[i], d.substitute), room);
                kept.result = 1;
                EXPECT_EQ(call_once(chain_under_test(d.encoding, size, {true, false}), input, room, false), kept);
                hangul_test::outcome dropped = hangul_test::success(input, text.target, room);
                dropped.result = 10;
                EXPECT_EQ(call_once(chain_under_test(d.encoding, size, {false, true}), input, room, d.encoding), dropped);
            }
        }
    }
}

}  // namespace
