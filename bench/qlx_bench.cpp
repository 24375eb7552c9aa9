// Whole-build benchmark: builds a dictionary from a Quolla text source and a data archive
// from a resource folder, and compares each with a one-thread zlib level-9 reference that
// compresses the same content bytes in 64 KiB pieces. Each run is a child process, so that
// its peak resident memory is its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "driver/reporter.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kPiece = 64 * 1024;

struct Figures {
  double seconds = 0;
  long peakKiB = 0;
  int status = 0;
};

// Runs `job` in a child process; wall time and the child's peak resident set.
template <class Job>
Figures Measure(Job job) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(job());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Figures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.peakKiB = usage.ru_maxrss;
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

class QuietReporter final : public qlx::BuildReporter {
 public:
  void AppendLog(std::string_view text) override { last_.append(text); }
  void SetProgress(uint32_t) override {}
  void ShowMessage(std::string_view text) override { std::fprintf(stderr, "%.*s\n", int(text.size()), text.data()); }
  const std::string& Log() const { return last_; }

 private:
  std::string last_;
};

// One build with its log kept back; the log is shown only when the build did not succeed.
int RunQuietly(const qlx::BuildRequest& request) {
  QuietReporter rep;
  if (qlx::RunBuild(request, rep).verdict == qlx::BuildVerdict::Succeeded) return 0;
  std::fprintf(stderr, "%s", rep.Log().c_str());
  return 1;
}

// Compresses `data` as one level-9 zlib stream into `out` (reused between pieces).
void CompressPiece(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  uLongf room = compressBound(size);
  out.resize(room);
  if (compress2(out.data(), &room, data, size, 9) != Z_OK) std::abort();
}

// Feeds content bytes into 64 KiB pieces and compresses each full piece.
class PieceCompressor {
 public:
  void Add(const char* p, size_t n) {
    while (n > 0) {
      const size_t take = std::min(n, kPiece - piece_.size());
      piece_.insert(piece_.end(), p, p + take);
      p += take;
      n -= take;
      if (piece_.size() == kPiece) Flush();
    }
  }
  void Flush() {
    if (piece_.empty()) return;
    CompressPiece(piece_.data(), piece_.size(), out_);
    piece_.clear();
  }

 private:
  std::vector<uint8_t> piece_, out_;
};

// Reference for a text source: the content lines of every entry (keyword and "</>" lines
// left out), as the dictionary's record stream holds them.
int ReferenceText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  PieceCompressor pc;
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    line.push_back('\n');
    if (!inEntry) {
      inEntry = true;
    } else if (line == "</>\r\n" || line == "</>\n") {
      inEntry = false;
    } else {
      pc.Add(line.data(), line.size());
    }
  }
  pc.Flush();
  return 0;
}

// Reference for a resource folder: every file's bytes.
int ReferenceData(const std::string& dir) {
  PieceCompressor pc;
  std::vector<char> buf(1 << 20);
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    while (in.read(buf.data(), buf.size()) || in.gcount() > 0) pc.Add(buf.data(), in.gcount());
  }
  pc.Flush();
  return 0;
}

uint64_t TreeBytes(const std::string& dir) {
  uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

// Runs build and reference alternately `runs` times (so that a slow spell of the machine
// touches both) and keeps the median wall time and the largest peak of each.
template <class Build, class Reference>
std::pair<Figures, Figures> MeasurePair(int runs, Build build, Reference reference) {
  std::vector<Figures> b, r;
  for (int i = 0; i < runs; ++i) {
    b.push_back(Measure(build));
    r.push_back(Measure(reference));
    std::fprintf(stderr, "  run %d: build %.2f s, reference %.2f s\n", i + 1, b.back().seconds,
                 r.back().seconds);
  }
  auto median = [](std::vector<Figures> v) {
    std::sort(v.begin(), v.end(), [](const Figures& x, const Figures& y) { return x.seconds < y.seconds; });
    Figures m = v[v.size() / 2];
    for (const Figures& f : v) {
      m.peakKiB = std::max(m.peakKiB, f.peakKiB);
      if (f.status != 0) m.status = f.status;
    }
    return m;
  };
  return {median(b), median(r)};
}

void Print(const char* what, double mb, const Figures& f, unsigned threads) {
  std::printf("%-22s input %9.1f MB  wall %8.2f s  %8.1f MB/s  peak RSS %8.1f MB  threads %u%s\n",
              what, mb, f.seconds, f.seconds > 0 ? mb / f.seconds : 0.0, f.peakKiB / 1024.0,
              threads, f.status == 0 ? "" : "  (FAILED)");
}

void Usage() {
  std::fprintf(stderr,
               "usage: qlx_bench --source FILE [--data DIR] [--out DIR] [--threads N] [--runs N]\n"
               "  Builds FILE (Quolla text, UTF-8) and DIR (resource folder) and compares each\n"
               "  with one-thread zlib level 9 over the same content bytes in 64 KiB pieces.\n"
               "  Each is run N times (default 3), alternately; the median wall time is shown.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, data, out = fs::temp_directory_path() / "qlx_bench";
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--source") source = next();
    else if (a == "--data") data = next();
    else if (a == "--out") out = next();
    else if (a == "--threads") threads = static_cast<unsigned>(std::atoi(next().c_str()));
    else if (a == "--runs") runs = std::max(1, std::atoi(next().c_str()));
    else { Usage(); return 2; }
  }
  if (source.empty() && data.empty()) { Usage(); return 2; }
  fs::create_directories(out);

  if (!source.empty()) {
    const double mb = fs::file_size(source) / 1e6;
    const auto [build, ref] = MeasurePair(runs, [&] {
      qlx::BuildRequest r;
      r.sourcePath = source;
      r.targetPath = out + "/bench.qlx";
      r.sourceFormat = qlx::kFormatQuollaHtml;
      r.encodingItem = qlx::kEncodingUtf8;
      r.threads = threads;
      return RunQuietly(r);
    }, [&] { return ReferenceText(source); });
    Print("dictionary build", mb, build, threads);
    Print("zlib-9 reference", mb, ref, 1);
    std::printf("%-22s %.3f (build wall / reference wall)\n", "ratio", build.seconds / ref.seconds);
  }
  if (!data.empty()) {
    const double mb = TreeBytes(data) / 1e6;
    const auto [build, ref] = MeasurePair(runs, [&] {
      qlx::BuildRequest r;
      r.targetPath = out + "/bench_data.qlx";
      r.dataDir = data;
      r.buildDataOnly = true;
      r.threads = threads;
      return RunQuietly(r);
    }, [&] { return ReferenceData(data); });
    Print("data archive build", mb, build, threads);
    Print("zlib-9 reference", mb, ref, 1);
    std::printf("%-22s %.3f (build wall / reference wall)\n", "ratio", build.seconds / ref.seconds);
  }
  return 0;
}
