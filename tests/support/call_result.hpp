// What one hangul_iconv call on a whole text gave, for tests that compare calls by value.
#pragma once

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>

#include "outcome.hpp"

namespace hangul_test {

struct call_result {
    std::size_t result;
    int error;            // errno after a failed call, 0 otherwise
    std::size_t consumed;
    bytes output;
    bool operator==(const call_result &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const call_result &r) {
    return os << "{" << (r.result == static_cast<std::size_t>(-1) ? std::string("-1") : std::to_string(r.result))
              << ", " << (r.error ? std::strerror(r.error) : "-") << ", consumed " << r.consumed << ", ["
              << hex(r.output) << "]}";
}

}  // namespace hangul_test
