// The user-defined rows of code page 949, which every module maps by arithmetic: row 0xC9 holds
// UDC indices 0..93 and row 0xFE indices 94..187, position k of a row at trail byte 0xA1 + k,
// and UDC index i stands for the private-use code point U+F700 + i.
#ifndef HANGUL_UDC_ROWS_H
#define HANGUL_UDC_ROWS_H

#include <cstdint>

namespace udc_rows {

inline constexpr unsigned first_lead = 0xC9;   // UDC indices 0..93
inline constexpr unsigned second_lead = 0xFE;  // UDC indices 94..187
inline constexpr unsigned first_trail = 0xA1;  // position 0 of a row
inline constexpr unsigned per_row = 94;
inline constexpr unsigned last_trail = first_trail + per_row - 1;  // 0xFE
inline constexpr std::uint32_t first_code_point = 0xF700;           // UDC index 0

}  // namespace udc_rows

#endif
