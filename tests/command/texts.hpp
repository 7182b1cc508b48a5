// Texts that several of the command's tests convert.
#pragma once

#include <string>

namespace hangul_cli_test {

// The Hangul syllable GA (U+AC00) in code page 949 and in UTF-8.
inline const std::string ga_cp949 = "\xB0\xA1";
inline const std::string ga_utf8 = "\xEA\xB0\x80";

}  // namespace hangul_cli_test
