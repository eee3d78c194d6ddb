#pragma once

#include <cstdint>
#include <string_view>

// The integer conversion of the seconds box and the settings file: leading spaces skipped (a
// tab or other control character there makes the text invalid), then an optional sign and
// decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X". Text that does not
// convert completely, a decimal number outside 32 bits or more than 8 significant hexadecimal
// digits gives 0; hexadecimal 80000000 and above is negative.
std::int32_t StrToIntOrZero(std::string_view text);
