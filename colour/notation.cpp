#include "colour/notation.h"

namespace colour {

namespace {

constexpr std::int32_t kChannelMax = 255;

int DecimalDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads one or more digits up to the end of the text. The value saturates
// just above the channel range, so no length of digits can wrap it back into
// range; the caller's range test then refuses it.
std::optional<std::int32_t> ReadDigits(std::string_view digits, int base,
                                       int (*digitValue)(char)) {
  if (digits.empty()) return std::nullopt;
  std::int32_t value = 0;
  for (char c : digits) {
    const int d = digitValue(c);
    if (d < 0) return std::nullopt;
    value = value * base + d;
    if (value > kChannelMax) value = kChannelMax + 1;
  }
  return value;
}

void AppendHexDigits(std::string& out, std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char buffer[8];
  int n = 0;
  do {
    buffer[n++] = kDigits[value % 16];
    value /= 16;
  } while (value != 0);
  while (n > 0) out += buffer[--n];
}

}  // namespace

std::uint32_t ColorFromChannels(std::int32_t r, std::int32_t g, std::int32_t b) {
  const auto low = [](std::int32_t v) { return static_cast<std::uint32_t>(v) & 0xFFu; };
  return low(r) | (low(g) << 8) | (low(b) << 16);
}

std::string ChannelToDecimal(std::int32_t value) { return std::to_string(value); }

std::string RGBToRgbNotation(std::int32_t r, std::int32_t g, std::int32_t b) {
  std::string text = "rgb(";
  text += ChannelToDecimal(r);
  text += ',';
  text += ChannelToDecimal(g);
  text += ',';
  text += ChannelToDecimal(b);
  text += ");";
  return text;
}

std::string RGBToHex(std::int32_t r, std::int32_t g, std::int32_t b) {
  // Unsigned arithmetic: channels outside 0..255 never reach here, but if one
  // did it must not overflow.
  const auto u = [](std::int32_t c) { return static_cast<std::uint32_t>(c); };
  const std::uint32_t v = 65536u * u(r) + 256u * u(g) + u(b);
  std::string text;
  AppendHexDigits(text, v);
  text += ';';
  if (text.size() < 7) text.insert(0, 7 - text.size(), '0');
  return '#' + text;
}

std::optional<std::int32_t> TryParseChannel(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  text.remove_prefix(i);
  if (text.empty()) return std::nullopt;

  std::optional<std::int32_t> value;
  bool negative = false;
  if (text.front() == '$') {
    value = ReadDigits(text.substr(1), 16, HexDigit);
  } else {
    if (text.front() == '+' || text.front() == '-') {
      negative = text.front() == '-';
      text.remove_prefix(1);
    }
    value = ReadDigits(text, 10, DecimalDigit);
  }
  if (!value) return std::nullopt;
  if (negative && *value != 0) return std::nullopt;
  if (*value > kChannelMax) return std::nullopt;
  return value;
}

}  // namespace colour
