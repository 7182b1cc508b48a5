// Readable names for parameterised tests, as GoogleTest accepts them (letters, digits and '_').
#pragma once

#include <string>

namespace hangul_test {

// `text` with every character other than a letter or a digit turned into '_'.
inline std::string parameter_name(std::string text) {
    for (char &c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
    return text;
}

// "hangul_decoder_big" for ".../hangul-decoder-big.so".
inline std::string module_name(const std::string &path) {
    const std::string file = path.substr(path.rfind('/') + 1);
    return parameter_name(file.substr(0, file.find('.')));
}

// "CP949_to_UTF_8" for a conversion from CP949 to UTF-8.
inline std::string route_name(const char *from, const char *to) {
    return parameter_name(std::string(from) + " to " + to);
}

}  // namespace hangul_test
