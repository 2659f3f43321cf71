// Time per call of the notations and the acceptance rule, and of one refresh
// of the headless picker after a channel change.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string_view>

#include "colour/headless_view.h"
#include "colour/notation.h"

namespace {

void BM_TryParseChannel(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(colour::TryParseChannel(text));
  }
}
// Accepted shortest and longest, the hexadecimal form, and three refusals:
// out of range, and not a number at all.
BENCHMARK_CAPTURE(BM_TryParseChannel, zero, std::string_view("0"));
BENCHMARK_CAPTURE(BM_TryParseChannel, max, std::string_view("255"));
BENCHMARK_CAPTURE(BM_TryParseChannel, blank_hex, std::string_view(" $fF"));
BENCHMARK_CAPTURE(BM_TryParseChannel, leading_zeros, std::string_view("000000000000000000255"));
BENCHMARK_CAPTURE(BM_TryParseChannel, over_range, std::string_view("300"));
BENCHMARK_CAPTURE(BM_TryParseChannel, letters, std::string_view("abc"));

// The channels walk through their whole range, so every length of decimal
// text is met.
void BM_ChannelToDecimal(benchmark::State& state) {
  std::int32_t v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(colour::ChannelToDecimal(v));
    v = (v + 1) & 0xFF;
  }
}
BENCHMARK(BM_ChannelToDecimal);

void BM_RGBToRgbNotation(benchmark::State& state) {
  std::int32_t v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(colour::RGBToRgbNotation(v, 255 - v, v ^ 0x55));
    v = (v + 1) & 0xFF;
  }
}
BENCHMARK(BM_RGBToRgbNotation);

void BM_RGBToHex(benchmark::State& state) {
  std::int32_t v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(colour::RGBToHex(v, 255 - v, v ^ 0x55));
    v = (v + 1) & 0xFF;
  }
}
BENCHMARK(BM_RGBToHex);

void BM_ColorFromChannels(benchmark::State& state) {
  std::int32_t v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(colour::ColorFromChannels(v, 255 - v, v ^ 0x55));
    v = (v + 1) & 0xFF;
  }
}
BENCHMARK(BM_ColorFromChannels);

// One scroll to the other of two positions: the whole refresh with its nested
// refreshes, as a tracked thumb position causes it.
void BM_HeadlessRefresh(benchmark::State& state, bool foreground) {
  colour::HeadlessQuelbrin window;
  window.Create();
  colour::HeadlessScrollBar& channel = foreground ? window.vordergrund.sbRot : window.hintergrund.sbRot;
  bool flip = false;
  for (auto _ : state) {
    channel.SetPosition(flip ? 100 : 101);
    flip = !flip;
  }
  benchmark::DoNotOptimize(window.vordergrund.txtHex.Text());
  benchmark::DoNotOptimize(window.hintergrund.txtHex.Text());
}
BENCHMARK_CAPTURE(BM_HeadlessRefresh, foreground, true);
BENCHMARK_CAPTURE(BM_HeadlessRefresh, background, false);

}  // namespace
