#include "substitution_policy.hpp"

#include <cstring>

namespace hangul_policy {

namespace {

constexpr unsigned char encoder_substitute = 0x3F;

// Finds each candidate substitute in the output of a run and keeps or drops it as the policy
// says. next_candidate(from) is the offset of the next byte at or after from that may start a
// substitute (size if none); characters(from, to) counts the characters whose output lies in
// [from, to); is_substitute(i) tells whether character i, a candidate, is a substitute.
template <class NextCandidate, class Characters, class IsSubstitute>
run_outcome apply(policy p, std::size_t count, unsigned char *output, std::size_t size,
                  std::size_t substitute_length, NextCandidate next_candidate,
                  Characters characters, IsSubstitute is_substitute) {
    run_outcome o{count, size, 0, false};
    std::size_t candidate = next_candidate(0);
    if (candidate >= size) return o;  // the common case: nothing that could be a substitute

    std::size_t index = 0, offset = 0;  // the character at candidate, and where its output starts
    std::size_t kept = 0, block = 0;    // bytes kept so far, and the start of the block not yet moved
    while (candidate < size) {
        index += characters(offset, candidate);
        offset = candidate;
        if (is_substitute(index)) {
            if (!p.transliterate && !p.ignore) return {index, offset, o.substituted, true};
            ++o.substituted;
            if (!p.transliterate) {
                if (kept != block) std::memmove(output + kept, output + block, offset - block);
                kept += offset - block;
                block = offset + substitute_length;
            }
        }
        ++index;
        offset += substitute_length;
        candidate = next_candidate(offset);
    }
    if (kept != block) std::memmove(output + kept, output + block, size - block);
    o.output_size = kept + (size - block);
    return o;
}

}  // namespace

run_outcome apply_to_encoded(policy p, const unsigned char *units, std::size_t count,
                             unsigned char *output, std::size_t size) {
    // 0x3F is never a trail byte, so each one found starts a character.
    return apply(
        p, count, output, size, 1,
        [&](std::size_t from) -> std::size_t {
            const void *found = from < size ? std::memchr(output + from, encoder_substitute, size - from) : nullptr;
            return found ? static_cast<std::size_t>(static_cast<const unsigned char *>(found) - output) : size;
        },
        [&](std::size_t from, std::size_t to) {
            std::size_t n = 0;
            for (std::size_t at = from; at < to; at += output[at] < 0x80 ? 1 : 2) ++n;
            return n;
        },
        [&](std::size_t i) { return units[2 * i] != 0 || units[2 * i + 1] != encoder_substitute; });
}

run_outcome apply_to_decoded(policy p, unsigned char *output, std::size_t count,
                             bool little_endian) {
    const std::size_t size = 2 * count;
    const std::size_t low = little_endian ? 0 : 1;  // where a unit's 0xFD byte lies
    return apply(
        p, count, output, size, 2,
        [&](std::size_t from) -> std::size_t {
            // memchr for the rarer byte, then the unit around it.
            for (std::size_t at = from + low; at < size;) {
                const void *found = std::memchr(output + at, 0xFD, size - at);
                if (found == nullptr) break;
                const auto offset = static_cast<std::size_t>(static_cast<const unsigned char *>(found) - output);
                if ((offset & 1) == low && output[offset - low + (1 - low)] == 0xFF) return offset - low;
                at = offset + 1;
            }
            return size;
        },
        [](std::size_t from, std::size_t to) { return (to - from) / 2; },
        [](std::size_t) { return true; });
}

}  // namespace hangul_policy
