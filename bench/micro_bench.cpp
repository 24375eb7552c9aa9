// Micro-benchmarks of the hot functions on seeded generated data: sort keys, block
// compression and the sort of a store.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "format/block_codec.h"
#include "format/entry_store.h"
#include "text/sort_key.h"

namespace {

// The fixed seed gives the same words on every run, so timings compare between runs. Each word is
// 3 to 14 characters from the 62-character alphabet, and the character at index n / 2 is a space:
// a 7-character word has its space at index 3.
std::vector<std::string> MakeWords(size_t count) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> len(3, 14), ch(0, 61);
  const char* alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::vector<std::string> words(count);
  for (auto& w : words) {
    const int n = len(rng);
    // Because the middle character is replaced rather than added, every word holds exactly one
    // space and keeps its drawn length.
    for (int i = 0; i < n; ++i) w.push_back(i == n / 2 ? ' ' : alphabet[ch(rng)]);
  }
  return words;
}

void BM_MakeSortKey8(benchmark::State& state) {
  const auto words = MakeWords(4096);
  size_t i = 0;
  for (auto _ : state) {
    // Masking with 4095 cycles through the 4096 words without a division, because 4096 is a power
    // of two: after index 4095 it wraps back to 0.
    auto key = qlx::MakeSortKey<char>(words[i++ & 4095], 65001, true, true);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_MakeSortKey8);

void BM_MakeSortKey16(benchmark::State& state) {
  std::vector<std::u16string> words;
  // Each byte is widened to one char16_t unit. The words are ASCII, so the UTF-16 text matches the
  // 8-bit words.
  for (const auto& w : MakeWords(4096)) words.emplace_back(w.begin(), w.end());
  size_t i = 0;
  for (auto _ : state) {
    auto key = qlx::MakeSortKey<char16_t>(words[i++ & 4095], 1200, true, true);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_MakeSortKey16);

void BM_CompressBlock(benchmark::State& state) {
  std::string text;
  for (const auto& w : MakeWords(20000)) text += "<div class=\"sense\">" + w + "</div>\r\n";
  // Each line is at least 19 + 3 + 8 = 30 bytes, so the 20000 lines hold at least 600000 bytes.
  // That exceeds the largest argument (262144), so resize only ever shortens the text.
  text.resize(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    const bool ok = qlx::CompressBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                       qlx::kBlockZlib, out);
    benchmark::DoNotOptimize(ok);
  }
  // Throughput is counted in input bytes. For example, 1000 iterations of the 64 KiB case count
  // 65,536,000 bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CompressBlock)->Arg(16 << 10)->Arg(64 << 10)->Arg(256 << 10);

void BM_PrepareStore(benchmark::State& state) {
  const auto words = MakeWords(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // Filling a fresh store and computing its sort keys happens with the clock paused, so only
    // Prepare is timed.
    state.PauseTiming();
    qlx::ZDBStore_T<char> store;
    for (const auto& w : words) {
      // AddEntry's result is used as a reference to the new entry, so every entry gets the same
      // content size of 100.
      store.AddEntry(w, qlx::MakeSortKey<char>(w, 65001, true, true)).contentSize = 100;
    }
    state.ResumeTiming();
    store.Prepare(u"");
  }
}
BENCHMARK(BM_PrepareStore)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
