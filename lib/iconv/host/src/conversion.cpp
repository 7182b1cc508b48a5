#include "conversion.hpp"
#include "icv_plugin.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace hangul_iconv_host {

namespace {

constexpr std::size_t failed = ICV_FAILED_SIZE;

encoding unicode_side(const route &r) { return r.from == encoding::cp949 ? r.to : r.from; }

const char *skip_cp949_characters(const char *p, std::size_t count) {
    for (; count > 0; --count) p += cp949_character_length(reinterpret_cast<const unsigned char *>(p));
    return p;
}

}  // namespace

conversion::conversion(const route &r, policy rule, conversion_step module)
    : shape_(r.shape), source_(r.from), rule_(rule), module_(module), form_(*form_of(unicode_side(r))),
      log_{rule} {
    if (r.shape == route_shape::decoder) decoder_order_ = form_.form.order;
    if (r.shape == route_shape::decoder_then_form) {
        form_.substitutes = rule.transliterate ? on_substitute::keep : rule.ignore ? on_substitute::drop : on_substitute::stop;
        chain_ = {module, {ucs2be_to_form, &form_}, nullptr, most_output_per_unit(form_.form), nullptr, pivot_, pivot_size};
    }
    if (r.shape == route_shape::form_then_encoder) {
        form_.substitute_unconvertible = rule.transliterate;
        chain_ = {{form_to_ucs2be, &form_}, module, &form_, 2, &log_, pivot_, pivot_size};
    }
}

int conversion::convert_by_module(const char *&in, std::size_t &in_left, char *&out, std::size_t &out_left) {
    if (shape_ == route_shape::decoder_then_form || shape_ == route_shape::form_then_encoder) {
        return convert_chain(chain_, &in, &in_left, &out, &out_left) == failed ? errno : 0;
    }
    // Pieces small enough that the output is still in the cache when it is scanned for
    // substitutes, and large enough for the modules' windows of searches in key order.
    constexpr std::size_t piece_size = std::size_t{64} << 10;
    for (;;) {
        const char *const in_start = in;
        char *const out_start = out;
        const std::size_t piece = std::min(in_left, piece_size);
        std::size_t piece_left = piece;
        int error = module_.convert(module_.state, &in, &piece_left, &out, &out_left) == failed ? errno : 0;
        in_left -= piece - piece_left;
        if (error == EINVAL && in_left > piece_left) error = 0;  // cut by the piece's end: the next piece has it
        auto *start = reinterpret_cast<unsigned char *>(out_start);
        const auto written = static_cast<std::size_t>(out - out_start);
        // A decoder writes two bytes for every character: when it read no more bytes than it
        // wrote units, it met no pair, and so wrote no U+FFFD.
        const bool met_pairs = in - in_start > (out - out_start) / 2;
        const hangul_policy::run_outcome o =
            shape_ == route_shape::encoder
                ? hangul_policy::apply_to_encoded(rule_, reinterpret_cast<const unsigned char *>(in_start),
                                                  static_cast<std::size_t>(in - in_start) / 2, start, written)
            : met_pairs ? hangul_policy::apply_to_decoded(rule_, start, written / 2, decoder_order_ == byte_order::little)
                        : hangul_policy::run_outcome{written / 2, written, 0, false};
        log_.record(o);
        const std::size_t freed = written - o.output_size;
        out = out_start + o.output_size;
        out_left += freed;
        if (o.stopped) {
            const char *at = shape_ == route_shape::decoder ? skip_cp949_characters(in_start, o.characters_taken)
                                                            : in_start + 2 * o.characters_taken;
            in_left += static_cast<std::size_t>(in - at);
            in = at;
            return EILSEQ;
        }
        if (error == E2BIG && freed > 0) continue;  // dropped characters made room
        if (error != 0 || in_left == 0) return error;
    }
}

std::size_t conversion::convert(char **inbuf, std::size_t *inbytesleft, char **outbuf, std::size_t *outbytesleft) {
    if (inbuf == nullptr || *inbuf == nullptr) {
        form_.at_start = true;  // a mark is read, or written, again
        omitted_ = false;
        return 0;
    }
    if (inbytesleft == nullptr || outbuf == nullptr || outbytesleft == nullptr ||
        unusable_buffer(*inbuf, *inbytesleft) || unusable_buffer(*outbuf, *outbytesleft)) {
        errno = EFAULT;
        return failed;
    }
    const int saved_errno = errno;
    const char *in = *inbuf;
    std::size_t in_left = *inbytesleft;
    char *out = *outbuf;
    std::size_t out_left = *outbytesleft;
    log_.kept = 0;
    log_.dropped = false;
    form_.kept_substitutes = 0;
    form_.dropped = false;
    std::size_t written_substitutes = 0;
    if (shape_ == route_shape::form_then_encoder) read_mark(form_, in, in_left);

    int error = 0;
    // The step to a Unicode form refuses or drops a substitute before it looks at the room.
    const bool room_hides_substitutes = !rule_.transliterate && shape_ != route_shape::decoder_then_form;
    while ((error = convert_by_module(in, in_left, out, out_left)) == EILSEQ || (error == E2BIG && room_hides_substitutes)) {
        const auto *at = reinterpret_cast<const unsigned char *>(in);
        const character_kind kind = classify(at, in_left, nullptr);
        if (error == E2BIG) {
            // A character without a counterpart is refused or dropped whatever the room.
            if (kind != character_kind::no_counterpart) break;
            if (!rule_.ignore) {
                error = EILSEQ;
                break;
            }
            omitted_ = true;
        } else if (kind == character_kind::no_counterpart && rule_.transliterate) {
            // Only the encoder's refusals (U+FFFE, U+FFFF) stop here: the substitute is ours to write.
            if (out_left == 0) {
                error = E2BIG;
                break;
            }
            *out++ = '?';
            --out_left;
            ++written_substitutes;
        } else if (rule_.ignore && (kind == character_kind::no_counterpart || kind == character_kind::invalid)) {
            omitted_ = true;
        } else {
            break;
        }
        const std::size_t n = skip_length(at, in_left);
        in += n;
        in_left -= n;
    }
    *inbuf = const_cast<char *>(in);
    *inbytesleft = in_left;
    *outbuf = out;
    *outbytesleft = out_left;
    // What was left out is reported by the first call that reaches the end of its input, so that
    // a call stopped for room or an incomplete character does not lose the report.
    omitted_ = omitted_ || log_.dropped || form_.dropped;
    if (error == 0 && omitted_) {
        omitted_ = false;
        error = EILSEQ;
    }
    if (error != 0) {
        errno = error;
        return failed;
    }
    errno = saved_errno;
    return log_.kept + form_.kept_substitutes + written_substitutes;
}

void conversion::begin_piece(const unsigned char *head, std::size_t size, bool output_begun) {
    if (source_ != encoding::cp949) {  // the form is read: past its mark or signature
        form_.order = marked_order(form_.form, head, size).value_or(form_.form.order);
        form_.at_start = false;
    } else {  // the form is written: its mark waits for the first character of the text
        form_.order = form_.form.order;
        form_.at_start = !output_begun;
    }
    omitted_ = false;
}

character_kind conversion::classify(const unsigned char *in, std::size_t left, unsigned long *code) const {
    unsigned long found = 0;
    character_kind kind = character_kind::convertible;
    if (source_ == encoding::cp949) {
        found = in[0];
        if (in[0] >= 0x80) {
            if (left < 2) return character_kind::incomplete;
            // The decoder itself tells: it refuses an ill-formed pair and writes U+FFFD for one without a counterpart.
            unsigned char unit[2];
            const char *pair = reinterpret_cast<const char *>(in);
            std::size_t pair_left = 2, room = sizeof unit;
            char *out = reinterpret_cast<char *>(unit);
            const int saved_errno = errno;
            const bool refused = module_.convert(module_.state, &pair, &pair_left, &out, &room) == failed;
            errno = saved_errno;
            if (refused) return character_kind::invalid;
            found = static_cast<unsigned long>(in[0]) << 8 | in[1];
            if ((unit[0] == 0xFF && unit[1] == 0xFD) || (unit[0] == 0xFD && unit[1] == 0xFF)) kind = character_kind::no_counterpart;
        }
    } else {
        const form_scan s = scan_form(form_.form, form_.order, in, left);
        if (s.what == form_scan::invalid) return character_kind::invalid;
        if (s.what == form_scan::truncated) return character_kind::incomplete;
        found = s.code_point;
        if (s.code_point > 0xFFFF) {
            kind = character_kind::no_counterpart;
        } else {
            // The encoder itself tells: it refuses U+FFFE and U+FFFF and writes "?" for a unit without a counterpart.
            const unsigned char unit[2] = {static_cast<unsigned char>(s.code_point >> 8), static_cast<unsigned char>(s.code_point)};
            const char *unit_in = reinterpret_cast<const char *>(unit);
            std::size_t unit_left = 2, room = 2;
            char bytes[2];
            char *out = bytes;
            const int saved_errno = errno;
            const bool refused = module_.convert(module_.state, &unit_in, &unit_left, &out, &room) == failed;
            errno = saved_errno;
            if (refused || (out - bytes == 1 && bytes[0] == '?' && s.code_point != '?')) kind = character_kind::no_counterpart;
        }
    }
    if (code != nullptr) *code = found;
    return kind;
}

std::size_t conversion::character_length(const unsigned char *in, std::size_t left) const {
    if (source_ == encoding::cp949) return cp949_character_length(in) <= left ? cp949_character_length(in) : left;
    const form_scan s = scan_form(form_.form, form_.order, in, left);
    return s.length;
}

std::size_t conversion::skip_length(const unsigned char *in, std::size_t left) const {
    switch (classify(in, left, nullptr)) {
    case character_kind::invalid:
        return source_ == encoding::cp949 ? 1 : scan_form(form_.form, form_.order, in, left).length;
    case character_kind::incomplete: return left;
    case character_kind::no_counterpart:
    case character_kind::convertible: return character_length(in, left);
    }
    return 1;
}

}  // namespace hangul_iconv_host
