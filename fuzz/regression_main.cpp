// A plain main() that runs one fuzz target over seed files and over a fixed number of
// deterministic mutations of each seed (byte flips, cuts, insertions of dictionary tokens),
// so that CTest exercises a target without a fuzzing engine. Any failure aborts the run;
// the input that failed is written to fuzz-crash-<target>.bin in the working directory.
//
//   <runner> [--mutations N] [--dict FILE] [--name NAME] PATH...
//
// A PATH is a seed file or a directory of seed files (not recursive, taken in name order).
// Running the runner on a saved crash file alone reproduces the failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "token_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Longest time one input may take before it counts as a hang.
constexpr unsigned kHangSeconds = 20;
// Mutated inputs never grow beyond this many bytes.
constexpr size_t kMaxInputSize = 64 * 1024;

// The input being run, kept where the fault handlers can write it out.
const uint8_t* g_data = nullptr;
size_t g_size = 0;
char g_crashPath[512] = "fuzz-crash.bin";
char g_what[512] = "";

void WriteCurrentInput() {
  const int fd = open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (g_data && done < g_size) {
    const ssize_t n = write(fd, g_data + done, g_size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  const char note[] = "\nfuzz runner: input written to ";
  (void)!write(2, note, sizeof note - 1);
  (void)!write(2, g_crashPath, strlen(g_crashPath));
  (void)!write(2, " while running ", 15);
  (void)!write(2, g_what, strlen(g_what));
  (void)!write(2, "\n", 1);
}

extern "C" void OnFault(int signal) {
  if (signal == SIGALRM) {
    const char hang[] = "\nfuzz runner: an input ran too long (hang)\n";
    (void)!write(2, hang, sizeof hang - 1);
  }
  WriteCurrentInput();
  ::signal(SIGABRT, SIG_DFL);
  ::signal(signal, SIG_DFL);
  raise(signal == SIGALRM ? SIGABRT : signal);
}

}  // namespace

// Called by the sanitizers before they end the process (weak: absent without them).
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

void InstallHandlers() {
  for (const int s : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL, SIGALRM}) signal(s, OnFault);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(&WriteCurrentInput);
}

// splitmix64: a small deterministic generator, so that every run mutates the same way.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }
};

uint64_t Hash(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The tokens of a dictionary file, read by libFuzzer's rules (see token_file.h). False, with
// a message on stderr, for a file that libFuzzer would refuse or that holds no token.
bool LoadTokens(const std::string& path, std::vector<std::string>& tokens) {
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string error;
  if (!qlx::fuzz::ParseTokenFile(text, tokens, error)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  if (tokens.empty()) {
    std::fprintf(stderr, "no tokens in %s\n", path.c_str());
    return false;
  }
  return true;
}

// One random change of `bytes`.
void MutateOnce(std::vector<uint8_t>& bytes, const std::vector<std::string>& tokens, Random& rng) {
  const size_t size = bytes.size();
  switch (rng.Below(8)) {
    case 0:  // flip a bit
      if (size) bytes[rng.Below(size)] ^= static_cast<uint8_t>(1u << rng.Below(8));
      break;
    case 1:  // set a byte to an interesting or random value
      if (size) {
        static constexpr uint8_t kValues[] = {0,   '\r', '\n', '\t', ' ', '_',  '^',  '\\',
                                              '<', '>',  '/',  '"',  '&', 0xFF, 0xFE, 0x5C};
        bytes[rng.Below(size)] =
            rng.Below(2) ? kValues[rng.Below(sizeof kValues)] : static_cast<uint8_t>(rng.Next());
      }
      break;
    case 2:  // cut the end
      if (size) bytes.resize(rng.Below(size));
      break;
    case 3: {  // delete a range
      if (!size) break;
      const size_t at = rng.Below(size);
      const size_t count = 1 + rng.Below(std::min<size_t>(16, size - at));
      bytes.erase(bytes.begin() + at, bytes.begin() + at + count);
      break;
    }
    case 4:
    case 5: {  // insert a token of the dictionary
      if (tokens.empty()) break;
      const std::string& token = tokens[rng.Below(tokens.size())];
      bytes.insert(bytes.begin() + rng.Below(size + 1), token.begin(), token.end());
      break;
    }
    case 6: {  // duplicate a range
      if (!size) break;
      const size_t at = rng.Below(size);
      const size_t count = 1 + rng.Below(std::min<size_t>(64, size - at));
      const std::vector<uint8_t> copy(bytes.begin() + at, bytes.begin() + at + count);
      bytes.insert(bytes.begin() + rng.Below(size + 1), copy.begin(), copy.end());
      break;
    }
    default:  // insert random bytes
      for (size_t n = 1 + rng.Below(4); n > 0; --n)
        bytes.insert(bytes.begin() + rng.Below(bytes.size() + 1), static_cast<uint8_t>(rng.Next()));
      break;
  }
  if (bytes.size() > kMaxInputSize) bytes.resize(kMaxInputSize);
}

void RunOne(const std::vector<uint8_t>& input, const std::string& what) {
  std::snprintf(g_what, sizeof g_what, "%s", what.c_str());
  g_data = input.data();
  g_size = input.size();
  alarm(kHangSeconds);
  // A copy of exactly the input's size, so that reads past its end are caught by the
  // sanitizers like under a fuzzing engine.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[input.size() ? input.size() : 1]);
  std::copy(input.begin(), input.end(), copy.get());
  LLVMFuzzerTestOneInput(input.empty() ? nullptr : copy.get(), input.size());
  alarm(0);
}

std::vector<std::string> SeedFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      std::vector<std::string> inDir;
      for (const auto& entry : std::filesystem::directory_iterator(path, ec))
        if (entry.is_regular_file(ec)) inDir.push_back(entry.path().string());
      std::sort(inDir.begin(), inDir.end());
      files.insert(files.end(), inDir.begin(), inDir.end());
    } else {
      files.push_back(path);
    }
  }
  return files;
}

std::vector<uint8_t> ReadFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Usage() {
  std::fprintf(stderr,
               "usage: runner [--mutations N] [--dict FILE] [--name NAME] PATH...\n"
               "Runs the fuzz target over each seed file (or the files of each directory)\n"
               "and over N deterministic mutations of each seed (default 0).\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long mutations = 0;
  std::string dictPath, name = "target";
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--mutations" || arg == "--dict" || arg == "--name") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--mutations") mutations = std::strtoul(value.c_str(), nullptr, 10);
      if (arg == "--dict") dictPath = value;
      if (arg == "--name") name = value;
    } else if (arg.rfind("--", 0) == 0) {
      return Usage();
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.empty()) return Usage();
  std::snprintf(g_crashPath, sizeof g_crashPath, "fuzz-crash-%s.bin", name.c_str());
  InstallHandlers();

  std::vector<std::string> tokens;
  if (!dictPath.empty() && !LoadTokens(dictPath, tokens)) return 2;
  const std::vector<std::string> files = SeedFiles(paths);
  if (files.empty()) {
    std::fprintf(stderr, "no seed files found\n");
    return 2;
  }
  size_t runs = 0;
  for (const std::string& file : files) {
    bool ok = false;
    const std::vector<uint8_t> seed = ReadFile(file, ok);
    if (!ok) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 2;
    }
    RunOne(seed, file);
    ++runs;
    // Mutations stack up from the seed in short chains, restarting now and then, so that
    // both near and far variants are tried.
    Random rng{Hash(seed)};
    std::vector<uint8_t> input = seed;
    for (unsigned long m = 0; m < mutations; ++m) {
      if (m % 8 == 0) input = seed;
      for (size_t n = 1 + rng.Below(3); n > 0; --n) MutateOnce(input, tokens, rng);
      RunOne(input, file + " mutation " + std::to_string(m));
      ++runs;
    }
  }
  std::printf("%s: %zu seed files, %zu inputs run, no failure\n", name.c_str(), files.size(), runs);
  return 0;
}
