// Feeds arbitrary bytes to TryParseChannel and holds it against a reference
// that reads the acceptance rule as plainly as possible: skip the blanks,
// match the shape character by character, then decide the range on the digit
// string itself, so no length of digits can wrap into range. Any disagreement,
// or a decimal notation that is not the plain number or does not read
// back, aborts the run.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "colour/notation.h"
#include "tests/support/expected_notation.h"

namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsDecimalDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int DigitValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

std::optional<std::int32_t> ReferenceParse(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;

  bool hex = false;
  bool negative = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  std::string_view digits = text.substr(i);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (hex ? !IsHexDigit(c) : !IsDecimalDigit(c)) return std::nullopt;
  }

  // The exact number: leading zeros carry nothing, and anything with more
  // significant digits than 255 has is out of range however it would wrap.
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits.size() > (hex ? 2u : 3u)) return std::nullopt;
  std::int32_t value = 0;
  for (char c : digits) value = value * (hex ? 16 : 10) + DigitValue(c);

  if (negative && value != 0) return std::nullopt;
  if (value > 255) return std::nullopt;
  return value;
}

std::string Show(const std::optional<std::int32_t>& v) {
  return v ? std::to_string(*v) : std::string("refused");
}

[[noreturn]] void Fail(const char* what, std::string_view text,
                       const std::optional<std::int32_t>& got,
                       const std::optional<std::int32_t>& want) {
  std::fprintf(stderr, "%s: text of %zu bytes \"", what, text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", c);
    }
  }
  std::fprintf(stderr, "\": got %s, expected %s\n", Show(got).c_str(), Show(want).c_str());
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::optional<std::int32_t> got = colour::TryParseChannel(text);
  const std::optional<std::int32_t> want = ReferenceParse(text);
  if (got != want) Fail("differs from the acceptance rule", text, got, want);

  if (got) {
    if (*got < 0 || *got > 255) Fail("accepted value outside 0..255", text, got, want);
    const std::string decimal = colour::ChannelToDecimal(*got);
    // The notation is the plain base-10 number, not just any form that reads
    // back ("007", "+7" and "$07" would).
    if (decimal != expected::Decimal(*got)) Fail("decimal notation is not the plain number", decimal, got, got);
    const std::optional<std::int32_t> back = colour::TryParseChannel(decimal);
    if (back != got) Fail("decimal notation does not read back", decimal, back, got);
  }

  // Blanks in front never matter; a blank at the end always refuses.
  const std::optional<std::int32_t> indented = colour::TryParseChannel(" " + text);
  if (indented != got) Fail("a leading blank changes the result", " " + text, indented, got);
  const std::optional<std::int32_t> trailed = colour::TryParseChannel(text + " ");
  if (trailed) Fail("a trailing blank is accepted", text + " ", trailed, std::nullopt);

  return 0;
}
