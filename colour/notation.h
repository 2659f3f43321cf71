#pragma once

// Channel values, the three text notations and the acceptance rule for a
// typed channel text. Every function is pure: no state, no locale, ASCII in
// and out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace colour {

// The colour word used for painting: red in bits 0-7, green in 8-15, blue in
// 16-23, bits 24-31 zero. Only the low 8 bits of each channel are used.
std::uint32_t ColorFromChannels(std::int32_t r, std::int32_t g, std::int32_t b);

// A channel in base 10 without sign, blank or leading zeros: "0", "7", "255".
std::string ChannelToDecimal(std::int32_t value);

// "rgb(R,G,B);" with the channels in decimal and no blank: "rgb(10,0,255);".
std::string RGBToRgbNotation(std::int32_t r, std::int32_t g, std::int32_t b);

// "#RRGGBB;" with upper-case digits, red first: "#0A00FF;". Always 8
// characters for channels in 0..255.
std::string RGBToHex(std::int32_t r, std::int32_t g, std::int32_t b);

// Accepts a text typed into a channel's edit and gives its value, or nothing
// when the text is refused. Accepted are: any number of leading spaces (code
// 32 only), then either an optional "+" or "-" and one or more decimal digits,
// or "$" and one or more hexadecimal digits in either case, and nothing after
// the last digit; the number, taken exactly with no wrapping, must lie in
// 0..255. "-0" is 0, "00255" and "$ff" are 255; "256", " 7 ", "+$1", "0x1F",
// tabs and any byte outside ASCII are refused.
std::optional<std::int32_t> TryParseChannel(std::string_view text);

}  // namespace colour
