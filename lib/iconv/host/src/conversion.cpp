#include "conversion.hpp"

#include "characters.hpp"
#include "icv_plugin.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hangul_iconv_host {

using hangul_runner::module_role;
using hangul_runner::stop;

namespace {

constexpr std::size_t failed = ICV_FAILED_SIZE;

encoding unicode_side(const route &r) { return r.from == encoding::cp949 ? r.to : r.from; }

}  // namespace

conversion::conversion(const route &r, policy rule, hangul_runner::module_step module)
    : module_(module), form_(*form_of(unicode_side(r))), source_form_(r.from == encoding::cp949 ? nullptr : &form_),
      chain_(hangul_runner::module_alone(module)), settling_{rule, describe_stop, this, true} {
    const hangul_runner::buffer pivot{pivot_, pivot_size};
    switch (r.shape) {
    case route_shape::decoder:
    case route_shape::encoder: break;
    case route_shape::decoder_then_form:
        chain_ = hangul_runner::decoder_then_back(module, {ucs2be_to_form, &form_, most_output_per_unit(form_.form)}, pivot);
        break;
    case route_shape::form_then_encoder:
        form_.substitute_unconvertible = rule.transliterate;
        chain_ = hangul_runner::front_then_encoder({form_to_ucs2be, &form_, taken_character_length}, module, pivot);
        break;
    }
}

std::size_t conversion::convert(char **inbuf, std::size_t *inbytesleft, char **outbuf, std::size_t *outbytesleft) {
    substitutions_ = 0;
    omitted_ = {};
    last_stop_.key_length = 0;
    if (inbuf == nullptr || *inbuf == nullptr) {
        form_.at_start = true;  // a mark is read, or written, again
        unreported_omission_ = false;
        pace_ = {};
        return 0;
    }
    if (inbytesleft == nullptr || outbuf == nullptr || outbytesleft == nullptr ||
        unusable_buffer(*inbuf, *inbytesleft) || unusable_buffer(*outbuf, *outbytesleft)) {
        errno = EFAULT;
        return failed;
    }
    const byte *const call_start = reinterpret_cast<const byte *>(*inbuf);
    const byte *in = call_start;
    std::size_t in_left = *inbytesleft;
    if (source_form_ != nullptr) read_mark(*source_form_, in, in_left);
    const hangul_runner::run_result r =
        hangul_runner::run(chain_, settling_, in, in_left, reinterpret_cast<byte *>(*outbuf), *outbytesleft, pace_);
    *inbuf = reinterpret_cast<char *>(const_cast<byte *>(in + r.consumed));
    *inbytesleft = in_left - r.consumed;
    *outbuf += r.written;
    *outbytesleft -= r.written;
    substitutions_ = r.kept;
    if (r.dropped != 0)
        omitted_ = {r.dropped_invalid, r.dropped - r.dropped_invalid, static_cast<std::size_t>(in - call_start) + r.first_dropped};
    if (r.described) {
        last_stop_.key_length = std::min(*inbytesleft, described_stop::key_size);
        std::memcpy(last_stop_.key, in + r.consumed, last_stop_.key_length);
        last_stop_.what = r.at_stop;
    }
    // What was left out is reported by the first call that reaches the end of its input, so that
    // a call stopped for room or an incomplete character does not lose the report.
    unreported_omission_ = unreported_omission_ || r.dropped != 0;
    stop why = r.why;
    if (why == stop::none && unreported_omission_) {
        unreported_omission_ = false;
        why = stop::invalid;
    }
    if (why != stop::none) {
        errno = hangul_runner::error_number(why);
        return failed;
    }
    return r.kept;
}

std::size_t conversion::write_substitute(char **outbuf, std::size_t *outbytesleft) {
    if (outbuf == nullptr || outbytesleft == nullptr || unusable_buffer(*outbuf, *outbytesleft)) {
        errno = EFAULT;
        return failed;
    }
    if (source_form_ != nullptr) {  // the target is code page 949
        if (*outbytesleft < 1) {
            errno = E2BIG;
            return failed;
        }
        *(*outbuf)++ = static_cast<char>(ICV_ENCODER_SUBSTITUTE);
        --*outbytesleft;
        return 0;
    }
    // The step to the form writes it as it writes the decoders' own, with the mark before the first.
    const bool mark_due = form_.at_start && form_.form.marked;
    if (*outbytesleft < most_output_per_unit(form_.form) + (mark_due ? form_.form.unit : 0)) {
        errno = E2BIG;
        return failed;
    }
    static constexpr byte substitute_unit[] = {ICV_DECODER_SUBSTITUTE >> 8, ICV_DECODER_SUBSTITUTE & 0xFF};
    const step_result r =
        ucs2be_to_form(&form_, substitute_unit, sizeof substitute_unit, reinterpret_cast<byte *>(*outbuf), *outbytesleft);
    *outbuf += r.written;
    *outbytesleft -= r.written;
    return 0;
}

void conversion::begin_piece(const byte *head, std::size_t size, bool output_begun) {
    if (source_form_ != nullptr) {  // the form is read: past its mark or signature
        form_.order = marked_order(form_.form, head, size).value_or(form_.form.order);
        form_.at_start = false;
    } else {  // the form is written: its mark waits for the first character of the text
        form_.order = form_.form.order;
        form_.at_start = !output_begun;
    }
    unreported_omission_ = false;
    substitutions_ = 0;
    omitted_ = {};
    last_stop_.key_length = 0;
    pace_ = {};
}

bool conversion::described_stop::matches(const byte *in, std::size_t left) const {
    return key_length != 0 && key_length == std::min(left, key_size) && std::memcmp(key, in, key_length) == 0;
}

character conversion::describe(const byte *in, std::size_t left) const {
    return last_stop_.matches(in, left) ? last_stop_.what : describe(in, left, stop::none);
}

character conversion::describe_stop(const void *self, const byte *in, std::size_t left, stop why) {
    return static_cast<const conversion *>(self)->describe(in, left, why);
}

character conversion::describe(const byte *in, std::size_t left, stop why) const {
    if (source_form_ == nullptr) {
        const unsigned long lead = in[0];
        if (lead < 0x80) return {character_kind::convertible, 1, lead};
        if (left < 2) return {character_kind::incomplete, left, 0};
        // The decoder refuses only an ill-formed pair, which is passed by its lead byte alone:
        // the trail byte may begin a character.
        if (why == stop::invalid) return {character_kind::invalid, 1, 0};
        const character pair{character_kind::no_counterpart, 2, lead << 8 | in[1]};
        return why == stop::no_counterpart ? pair : probe(in, pair);
    }
    const form_scan s = scan_form(form_.form, form_.order, in, left);
    if (s.what == form_scan::invalid) return {character_kind::invalid, s.length, 0};
    if (s.what == form_scan::truncated) return {character_kind::incomplete, left, 0};
    const character valid{character_kind::no_counterpart, s.length, s.code_point};
    // UCS-2 has no place beyond U+FFFF, and the encoder refuses only the valid units it has no
    // code for (U+FFFE, U+FFFF).
    if (s.code_point > 0xFFFF || why == stop::invalid || why == stop::no_counterpart) return valid;
    return probe(in, valid);
}

// The module itself tells, for a valid character with nothing known of it: a decoder refuses
// an ill-formed pair and writes its substitute for one without a counterpart; the encoder
// refuses U+FFFE and U+FFFF and writes its substitute for a unit without one.
character conversion::probe(const byte *in, const character &valid) const {
    byte unit[2];
    character c = valid;
    if (module_.role != module_role::encoder) {
        const hangul_runner::step_result r = hangul_runner::call_module(module_, in, 2, unit, sizeof unit);
        if (r.why != stop::none) return {character_kind::invalid, 1, 0};
        const bool little = module_.role == module_role::decoder_little;
        if (hangul_runner::find_decoded_substitute(unit, 0, 1, little) != 0) c.kind = character_kind::convertible;
        return c;
    }
    const byte code_unit[2] = {static_cast<byte>(valid.code >> 8), static_cast<byte>(valid.code)};
    const hangul_runner::step_result r = hangul_runner::call_module(module_, code_unit, 2, unit, sizeof unit);
    const bool substituted = r.written == 1 && unit[0] == ICV_ENCODER_SUBSTITUTE && valid.code != ICV_ENCODER_SUBSTITUTE;
    if (r.why == stop::none && !substituted) c.kind = character_kind::convertible;
    return c;
}

}  // namespace hangul_iconv_host
