#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Text to 32-bit integer with the classic Pascal grammar:
//   [blanks] [+|-] ( decimal digits | ($|x|X|0x|0X) hex digits )
// Anything else, including trailing blanks, is not a number.
// Kept free of Qt so that the fuzz target can build it alone.
std::optional<std::int32_t> strToInt(std::u16string_view text);
