#pragma once

// What the tests expect of the notations and of the acceptance rule, worked
// out here with the plainest means there are (printf formats, a character by
// character reading), so that no expected value comes from the code under
// test: a fault in a notation shows as a mismatch instead of being copied
// into the expectation.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace expected {

// A channel in base 10: "0", "7", "255".
inline std::string Decimal(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", value);
  return buffer;
}

// "rgb(R,G,B);".
inline std::string Rgb(int r, int g, int b) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "rgb(%d,%d,%d);", r, g, b);
  return buffer;
}

// "#RRGGBB;", upper-case digits, red first.
inline std::string Hex(int r, int g, int b) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X;", r, g, b);
  return buffer;
}

// The colour word: red in the lowest byte, blue in the third.
inline std::uint32_t ColourWord(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 |
         static_cast<std::uint32_t>(b) << 16;
}

// A colour word as failures show it: "0x00BBGGRR".
inline std::string ColourName(std::uint32_t word) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(word));
  return buffer;
}

// The acceptance rule read plainly: blanks, then a sign and decimal digits or
// "$" and hex digits, then nothing. The range is decided on the digit string,
// so no number of digits can wrap into range.
inline std::optional<std::int32_t> ChannelOf(const std::string& text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return std::nullopt;
  std::string body = text.substr(start);
  int base = 10;
  bool negative = false;
  if (body[0] == '$') {
    base = 16;
    body.erase(0, 1);
  } else if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.erase(0, 1);
  }
  const char* const digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
  if (body.empty() || body.find_first_not_of(digits) != std::string::npos) return std::nullopt;
  const std::size_t significant = body.find_first_not_of('0');
  if (significant == std::string::npos) return 0;
  body.erase(0, significant);
  if (body.size() > 3) return std::nullopt;
  const long value = std::strtol(body.c_str(), nullptr, base);
  if (negative || value > 255) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace expected
