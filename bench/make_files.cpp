// Writes a folder of files of random sizes and bytes from a fixed seed, for
// the small-file rows of bench/run.sh:
//
//   make_files <folder> <count> <smallest> <largest> <seed>
//
// Files F00000.COM, F00001.COM, ... of <smallest> to <largest> bytes each.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

/// xorshift64*: the same files on every machine for the same seed.
struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1DULL;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: make_files <folder> <count> <smallest> <largest> <seed>\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  const long count = std::atol(argv[2]);
  const uint64_t smallest = std::strtoull(argv[3], nullptr, 10);
  const uint64_t largest = std::strtoull(argv[4], nullptr, 10);
  Random random{std::strtoull(argv[5], nullptr, 10) * 0x9E3779B97F4A7C15ULL + 1};
  std::vector<unsigned char> bytes;
  uint64_t total = 0;
  for (long i = 0; i < count; ++i) {
    const uint64_t size = smallest + random.Next() % (largest - smallest + 1);
    bytes.resize(size);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random.Next() >> 56);
    char name[32];
    std::snprintf(name, sizeof name, "/F%05ld.COM", i);
    std::FILE* file = std::fopen((folder + name).c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, size, file) != size ||
        std::fclose(file) != 0) {
      std::perror((folder + name).c_str());
      return 1;
    }
    total += size;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(total));
  return 0;
}
