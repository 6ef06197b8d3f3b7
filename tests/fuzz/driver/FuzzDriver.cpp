// A small stand-in for libFuzzer's driver where the compiler has none (GCC):
// it runs the target on every seed of the corpus folder, on every prefix of
// each seed, and then on random mutations of them (flipped bits, overwritten
// bytes, cut or doubled tails, inserted runs) until the time budget is spent.
// The sanitizers of the build catch what goes wrong.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

void run(const Bytes& b) { LLVMFuzzerTestOneInput(b.empty() ? nullptr : b.data(), b.size()); }

Bytes mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes b = seed;
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    const std::size_t n = b.size();
    switch (rng() % 6) {
    case 0:
      if (n) b[rng() % n] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      break;
    case 1:
      if (n) b[rng() % n] = static_cast<std::uint8_t>(rng());
      break;
    case 2: // a 32-bit field set to an extreme
      if (n >= 4) {
        const std::size_t at = rng() % (n - 3);
        const std::uint32_t v[] = {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 2048u, 1025u};
        const std::uint32_t x = v[rng() % 7];
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (8 * i));
      }
      break;
    case 3:
      if (n) b.resize(rng() % n);
      break;
    case 4:
      if (n) b.insert(b.begin() + static_cast<std::ptrdiff_t>(rng() % n), 1 + rng() % 16, static_cast<std::uint8_t>(rng()));
      break;
    default:
      b.insert(b.end(), seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(seed.empty() ? 0 : rng() % seed.size()));
      break;
    }
  }
  return b;
}

} // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  std::vector<Bytes> seeds{Bytes{}};
  if (argc > 2) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2], ec)) {
      std::ifstream in(entry.path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  for (const Bytes& s : seeds)
    for (std::size_t n = 0; n <= s.size(); n += (n < 256 ? 1 : 97)) run(Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n)));
  std::mt19937 rng(12345);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    run(mutate(seeds[rng() % seeds.size()], rng));
    ++runs;
  }
  std::printf("%ld mutated inputs, %zu seeds\n", runs, seeds.size());
  return 0;
}
