/*
 * Checks both directions between channel values from 0 to 255 and their text: which strings
 * TryParseChannel accepts, and what the decimal, rgb, hex and packed colour forms look like.
 * Tables fix chosen inputs to exact results, while loops sweep ranges a table would leave thin.
 * The directions meet in a round trip, where the parser must read back each decimal text.
 */
#include "colour/notation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace colour {
namespace {

// Leading spaces, leading zeros and one sign before decimal digits are accepted; tabs, trailing
// characters and a sign next to $ are not. "-0" passes because its value is still in range.
// 4294967551 is 2^32 + 255, so a parser that wrapped at 32 bits would take it for 255.
TEST(TryParseChannel, AcceptanceTable) {
  const struct {
    std::string text;
    std::optional<std::int32_t> value;
  } kCases[] = {
      {"0", 0},
      {"255", 255},
      {"256", std::nullopt},
      {"511", std::nullopt},
      {"07", 7},
      {"00255", 255},
      {"000000000000000000255", 255},
      {"+5", 5},
      {"-0", 0},
      {"-00", 0},
      {"+0", 0},
      {"-1", std::nullopt},
      {" 7", 7},
      {"   +12", 12},
      {" -0", 0},
      {"\t7", std::nullopt},
      {"7 ", std::nullopt},
      {"7\n", std::nullopt},
      {"2 55", std::nullopt},
      {"+ 5", std::nullopt},
      {"--5", std::nullopt},
      {"+-5", std::nullopt},
      {"$FF", 255},
      {"$ff", 255},
      {"$fF", 255},
      {"$0a", 10},
      {"$00FF", 255},
      {" $FF", 255},
      {"$100", std::nullopt},
      {"$ FF", std::nullopt},
      {"$FF ", std::nullopt},
      {"$", std::nullopt},
      {"$G", std::nullopt},
      {"+$FF", std::nullopt},
      {"-$1", std::nullopt},
      {"$-1", std::nullopt},
      {"0x1F", std::nullopt},
      {"1e2", std::nullopt},
      {"25.0", std::nullopt},
      {"12a", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"4294967551", std::nullopt},
      {"$1000000FF", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
      {"-99999999999999999999999999", std::nullopt},
      {"\xC2\xA0" "7", std::nullopt},      // non-breaking space
      {"\xEF\xBC\x97", std::nullopt},     // fullwidth digit seven
      {"\xD9\xA7", std::nullopt},         // Arabic-Indic digit seven
      {std::string("1\0", 2), std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(TryParseChannel(c.text), c.value);
  }
}

TEST(TryParseChannel, ReadsBackEveryDecimalNotation) {
  for (std::int32_t v = 0; v <= 255; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(TryParseChannel(ChannelToDecimal(v)), v);
  }
}

TEST(TryParseChannel, RefusesEveryValueJustOutsideTheRange) {
  // The sweep goes past 65535 and hits 65537, which would pass as 1 if cut to 16 bits.
  for (int v = 256; v < 70000; v += 97) {
    SCOPED_TRACE(v);
    EXPECT_EQ(TryParseChannel(std::to_string(v)), std::nullopt);
    // Subtracting 255 starts the negatives right below the range: 256 gives "-1", 353 gives "-98".
    EXPECT_EQ(TryParseChannel("-" + std::to_string(v - 255)), std::nullopt);
  }
}

TEST(Notations, Table) {
  const struct {
    std::int32_t r, g, b;
    const char* decimals[3];
    const char* rgb;
    const char* hex;
    // Red is the lowest byte and blue the third, the reverse of the hex text: 10, 0, 255 reads
    // #0A00FF; but packs to 0x00FF000A.
    std::uint32_t color;
  } kCases[] = {
      {0, 0, 0, {"0", "0", "0"}, "rgb(0,0,0);", "#000000;", 0x00000000},
      {255, 255, 255, {"255", "255", "255"}, "rgb(255,255,255);", "#FFFFFF;", 0x00FFFFFF},
      {10, 0, 255, {"10", "0", "255"}, "rgb(10,0,255);", "#0A00FF;", 0x00FF000A},
      {255, 0, 0, {"255", "0", "0"}, "rgb(255,0,0);", "#FF0000;", 0x000000FF},
      {0, 0, 15, {"0", "0", "15"}, "rgb(0,0,15);", "#00000F;", 0x000F0000},
      {1, 2, 3, {"1", "2", "3"}, "rgb(1,2,3);", "#010203;", 0x00030201},
      {171, 205, 239, {"171", "205", "239"}, "rgb(171,205,239);", "#ABCDEF;", 0x00EFCDAB},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("channels ") + c.rgb);
    EXPECT_EQ(ChannelToDecimal(c.r), c.decimals[0]);
    EXPECT_EQ(ChannelToDecimal(c.g), c.decimals[1]);
    EXPECT_EQ(ChannelToDecimal(c.b), c.decimals[2]);
    EXPECT_EQ(RGBToRgbNotation(c.r, c.g, c.b), c.rgb);
    EXPECT_EQ(RGBToHex(c.r, c.g, c.b), c.hex);
    EXPECT_EQ(ColorFromChannels(c.r, c.g, c.b), c.color);
  }
}

// Every hex notation is "#", six upper-case digits and ";", and spells the
// three channels red first, whatever their size.
TEST(Notations, HexIsAlwaysEightCharactersRedFirst) {
  for (std::int32_t r : {0, 1, 15, 16, 128, 255})
    for (std::int32_t g : {0, 9, 160, 255})
      for (std::int32_t b = 0; b <= 255; ++b) {
        const std::string hex = RGBToHex(r, g, b);
        // The length comes first, and a failed ASSERT ends the test, so the reads below stay
        // inside the string.
        ASSERT_EQ(hex.size(), 8u) << hex;
        ASSERT_EQ(hex.front(), '#');
        ASSERT_EQ(hex.back(), ';');
        ASSERT_EQ(std::stoul(hex.substr(1, 2), nullptr, 16), static_cast<unsigned long>(r)) << hex;
        ASSERT_EQ(std::stoul(hex.substr(3, 2), nullptr, 16), static_cast<unsigned long>(g)) << hex;
        ASSERT_EQ(std::stoul(hex.substr(5, 2), nullptr, 16), static_cast<unsigned long>(b)) << hex;
        // std::stoul takes digits of either case, so lower-case ones need a check of their own.
        ASSERT_EQ(hex.find_first_of("abcdef"), std::string::npos) << hex;
      }
}

}  // namespace
}  // namespace colour
