// What takes the place of what a conversion refuses, instead of stopping or omitting: GNU
// libiconv's --byte-subst and --unicode-subst formats, and --replace, the target's substitute.
#pragma once

#include <hangul_iconv.h>

#include <cstdint>
#include <optional>
#include <string>

namespace hangul_iconv_cli {

// One --byte-subst or --unicode-subst format, read as printf reads it: text around exactly one
// directive for a number (%[flags][width][.precision] and one of d i o u x X, as in
// '<0x%02x>' or '<U+%04X>'), %% for a percent sign. Its text is in the locale's character set
// and is kept in code page 949, through which the conversions here write it.
class substitution_format {
public:
    // The format, or nullopt with what is wrong with it. `cp949` names code page 949 as the
    // conversion names it.
    static std::optional<substitution_format> read(const std::string &format, const std::string &cp949,
                                                   std::string &problem);
    // The text for one value, in code page 949.
    std::string apply(unsigned long value) const;

private:
    std::string before_;     // code page 949
    std::string directive_;  // for snprintf, giving ASCII only
    bool is_signed_ = false;
    std::string after_;      // code page 949
};

// The rules of one run, shared by every part of a file converted in parallel (it is only read).
struct replacement_rules {
    std::optional<substitution_format> bytes;       // each byte of invalid input, and of a code page 949 pair without a mapping
    std::optional<substitution_format> characters;  // a character of a Unicode source that the target lacks, by its code point
    bool substitute_invalid = false;                // --replace: one invalid character becomes the target's substitute
    bool source_is_cp949 = false;                   // characters without a mapping are pairs of bytes, with no code point
    bool target_is_cp949 = false;                   // the texts are written as they are; otherwise through the conversion
};

// How a replacement went.
enum class replaced { no, yes, write_failed };

class byte_sink;

// Writes what `rules` put in place of the character at in[0, left) that the conversion `cd`
// refused, as hangul_iconv_unconvertible found it (`kind`, `code`), adds the bytes written to
// `written`, and moves in past it as hangul_iconv_skip_invalid passes it. Returns no, touching
// nothing, when the rules replace no such character.
replaced replace_refused(hangul_iconv_t cd, const replacement_rules &rules, int kind, unsigned long code, char *&in,
                         std::size_t &left, byte_sink &sink, std::uint64_t &written);

}  // namespace hangul_iconv_cli
