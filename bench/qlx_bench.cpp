// Whole-build benchmark: builds a dictionary from a Quolla text source and a data archive
// from a resource folder with each compression choice, and compares them with a one-thread
// zlib level-9 reference that compresses the same content bytes in 64 KiB pieces. Each run
// is a child process, so that its peak resident memory is its own.
#include <sys/mman.h>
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
  double cpuSeconds = 0;  // user + system time: steadier than wall time on a busy machine
  long peakKiB = 0;
  int status = 0;
  uint64_t outputBytes = 0;  // what the run wrote (the reference: its compressed bytes)
  uint64_t entries = 0;      // entries of the build (0: not known)
  double loadSeconds = 0, sortSeconds = 0, keySeconds = 0, recordSeconds = 0;
};

// A run reports its output size and entry count through a page shared with the parent.
struct RunReport {
  uint64_t outputBytes;
  uint64_t entries;
  double loadSeconds, sortSeconds, keySeconds, recordSeconds;  // the build's stages
};
RunReport* SharedReport() {
  void* page =
      mmap(nullptr, sizeof(RunReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) std::abort();
  return static_cast<RunReport*>(page);
}
RunReport* const gReport = SharedReport();
uint64_t* const gOutputBytes = &gReport->outputBytes;

// Runs `job` in a child process; wall time, the child's peak resident set and output size.
template <class Job>
Figures Measure(Job job) {
  *gReport = RunReport{0, 0, 0, 0, 0, 0};
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(job());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Figures f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.peakKiB = usage.ru_maxrss;
  f.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  f.outputBytes = gReport->outputBytes;
  f.entries = gReport->entries;
  f.loadSeconds = gReport->loadSeconds;
  f.sortSeconds = gReport->sortSeconds;
  f.keySeconds = gReport->keySeconds;
  f.recordSeconds = gReport->recordSeconds;
  return f;
}

class QuietReporter final : public qlx::BuildReporter {
 public:
  void AppendLog(std::string_view text) override { last_.append(text); }
  void SetProgress(uint32_t) override {}
  void ShowMessage(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
  }
  const std::string& Log() const { return last_; }

 private:
  std::string last_;
};

// One build with its log kept back; the log is shown only when the build did not succeed.
int RunQuietly(const qlx::BuildRequest& request) {
  QuietReporter rep;
  const qlx::BuildOutcome outcome = qlx::RunBuild(request, rep);
  gReport->entries =
      outcome.statistics.entries != 0 ? outcome.statistics.entries : outcome.statistics.dataEntries;
  gReport->loadSeconds = outcome.statistics.loadSeconds;
  gReport->sortSeconds = outcome.statistics.sortSeconds;
  gReport->keySeconds = outcome.statistics.keySeconds;
  gReport->recordSeconds = outcome.statistics.recordSeconds;
  if (outcome.verdict == qlx::BuildVerdict::Succeeded) return 0;
  std::fprintf(stderr, "%s", rep.Log().c_str());
  return 1;
}

// Compresses `data` as one level-9 zlib stream into `out` (reused between pieces).
void CompressPiece(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  uLongf room = compressBound(size);
  out.resize(room);
  if (compress2(out.data(), &room, data, size, 9) != Z_OK) std::abort();
  *gOutputBytes += room;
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

struct Mode {
  const char* name;
  qlx::Compression compression;
};
constexpr Mode kModes[] = {{"standard", qlx::Compression::Standard},
                           {"fast", qlx::Compression::Fast},
                           {"smallest", qlx::Compression::Smallest}};
constexpr size_t kModeCount = std::size(kModes);

// The median wall time of `runs`, with the largest peak and any failure among them.
Figures Median(std::vector<Figures> v) {
  std::sort(v.begin(), v.end(),
            [](const Figures& x, const Figures& y) { return x.seconds < y.seconds; });
  Figures m = v[v.size() / 2];
  for (const Figures& f : v) {
    m.peakKiB = std::max(m.peakKiB, f.peakKiB);
    if (f.status != 0) m.status = f.status;
  }
  return m;
}

// Runs the reference and the build in every mode, one after the other, `runs` times (so that
// a slow spell of the machine touches all of them); index 0 is the reference.
template <class Build, class Reference>
std::vector<Figures> MeasureAll(int runs, Build build, Reference reference) {
  std::vector<std::vector<Figures>> all(kModeCount + 1);
  for (int i = 0; i < runs; ++i) {
    all[0].push_back(Measure(reference));
    std::fprintf(stderr, "  run %d: reference %.2f s", i + 1, all[0].back().seconds);
    for (size_t m = 0; m < kModeCount; ++m) {
      all[m + 1].push_back(Measure([&] { return build(kModes[m]); }));
      std::fprintf(stderr, ", %s %.2f s", kModes[m].name, all[m + 1].back().seconds);
    }
    std::fprintf(stderr, "\n");
  }
  std::vector<Figures> medians;
  for (auto& runsOfOne : all) medians.push_back(Median(std::move(runsOfOne)));
  return medians;
}

// Peak memory of the standard build against its budget for text sources: 64 MiB plus 100
// bytes per entry.
void PrintMemoryPerEntry(const Figures& standard) {
  if (standard.entries == 0) return;
  const double floorBytes = 64.0 * 1048576;
  const double peakBytes = standard.peakKiB * 1024.0;
  const double budget = floorBytes + 100.0 * standard.entries;
  std::printf("standard: %llu entries, peak %.1f bytes per entry, ",
              static_cast<unsigned long long>(standard.entries), peakBytes / standard.entries);
  if (peakBytes > floorBytes) {
    std::printf("%.1f above 64 MiB", (peakBytes - floorBytes) / standard.entries);
  } else {
    std::printf("peak below 64 MiB");
  }
  std::printf("; budget 64 MiB + 100 B/entry = %.1f MiB (%s)\n", budget / 1048576,
              peakBytes <= budget ? "within" : "OVER");
}

// One table: the reference, then each mode; ratios are to the reference and to standard.
void PrintTable(const char* what, double mb, const std::vector<Figures>& f, unsigned threads,
                int runs) {
  std::printf("%s: input %.1f MB, %u threads (reference: 1), median of %d runs\n", what, mb,
              threads, runs);
  std::printf("%-18s %9s %9s %9s %9s %14s %9s %9s %9s %9s\n", "", "wall s", "cpu s", "MB/s",
              "peak MiB", "output bytes", "size/ref", "time/ref", "size/std", "time/std");
  const Figures& ref = f[0];
  const Figures& standard = f[1];
  for (size_t i = 0; i < f.size(); ++i) {
    const std::string name = i == 0 ? "zlib-9 reference" : kModes[i - 1].name;
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%-18s %9.2f %9.2f %9.1f %9.1f %14llu %9.3f %9.3f %9.3f %9.3f%s\n", name.c_str(),
                f[i].seconds, f[i].cpuSeconds, ratio(mb, f[i].seconds), f[i].peakKiB / 1024.0,
                static_cast<unsigned long long>(f[i].outputBytes),
                ratio(f[i].outputBytes, ref.outputBytes), ratio(f[i].seconds, ref.seconds),
                ratio(f[i].outputBytes, standard.outputBytes),
                ratio(f[i].seconds, standard.seconds), f[i].status == 0 ? "" : "  (FAILED)");
  }
}

// Builds `request` in the child and reports the size of `output`.
int BuildAndReport(const qlx::BuildRequest& request, const std::string& output) {
  const int status = RunQuietly(request);
  std::error_code ec;
  const uintmax_t size = fs::file_size(output, ec);
  *gOutputBytes = ec ? 0 : size;
  return status;
}

// Whether two files hold the same bytes.
bool SameFiles(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

// A converted source (dictd, StarDict, ...) against its equivalent Quolla text: both built in
// the standard choice, one after the other, `runs` times; the time ratio of their medians, the
// source's peak memory per entry, and whether the two dictionaries are the same bytes.
void CompareConverted(const std::string& source, const qlx::SourceFormatRow& format,
                      const std::string& equivalent, const std::string& out, unsigned threads,
                      int runs) {
  const auto request = [&](const std::string& path, int32_t code, const std::string& target) {
    qlx::BuildRequest r;
    r.sourcePath = path;
    r.targetPath = target;
    r.sourceFormat = code;
    r.encodingItem = qlx::kEncodingUtf8;
    r.threads = threads;
    // Given, so that a source's own title and description do not make the headers differ.
    r.title = u"Benchmark";
    r.description = u"Benchmark";
    return r;
  };
  const std::string sourceTarget = out + "/bench-" + format.name + ".qlx";
  const std::string textTarget = out + "/bench-" + format.name + "-equivalent.qlx";
  std::vector<Figures> ofSource, ofText;
  for (int i = 0; i < runs; ++i) {
    ofSource.push_back(Measure(
        [&] { return BuildAndReport(request(source, format.code, sourceTarget), sourceTarget); }));
    ofText.push_back(Measure([&] {
      return BuildAndReport(request(equivalent, qlx::kFormatQuollaHtml, textTarget), textTarget);
    }));
    // Where the time went: load, sort, key section, record section.
    const auto stages = [](const Figures& f) {
      char text[96];
      std::snprintf(text, sizeof text, "%.2f s (%.2f + %.2f + %.2f + %.2f)", f.seconds,
                    f.loadSeconds, f.sortSeconds, f.keySeconds, f.recordSeconds);
      return std::string(text);
    };
    std::fprintf(stderr, "  run %d: %s %s, equivalent text %s\n", i + 1, format.name,
                 stages(ofSource.back()).c_str(), stages(ofText.back()).c_str());
  }
  const Figures a = Median(ofSource), b = Median(ofText);
  const auto mb = [](const std::string& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0.0 : size / 1e6;
  };
  std::printf("%s source against its equivalent text (%.1f MB), %u threads, median of %d runs\n",
              format.name, mb(equivalent), threads, runs);
  std::printf("%-18s %9s %9s %9s %9s %14s\n", "", "wall s", "cpu s", "peak MiB", "entries",
              "output bytes");
  for (const auto& [name, f] : {std::pair{format.name, a}, std::pair{"equivalent text", b}}) {
    std::printf("%-18s %9.2f %9.2f %9.1f %9llu %14llu%s\n", name, f.seconds, f.cpuSeconds,
                f.peakKiB / 1024.0, static_cast<unsigned long long>(f.entries),
                static_cast<unsigned long long>(f.outputBytes), f.status == 0 ? "" : "  (FAILED)");
  }
  // DSL and XDXF rewrite their markup, so they are given more time than the plain formats.
  const bool markup =
      std::string_view(format.name) == "dsl" || std::string_view(format.name) == "xdxf";
  std::printf("time ratio %s / equivalent text: wall %.3f, cpu %.3f (goal %s or less)\n",
              format.name, b.seconds > 0 ? a.seconds / b.seconds : 0.0,
              b.cpuSeconds > 0 ? a.cpuSeconds / b.cpuSeconds : 0.0, markup ? "1.2" : "1.1");
  PrintMemoryPerEntry(a);
  std::printf("dictionaries byte-identical: %s\n",
              SameFiles(sourceTarget, textTarget) ? "yes" : "NO");
}

void Usage() {
  std::fprintf(stderr,
               "usage: qlx_bench --source FILE [--data DIR] [--out DIR] [--threads N] [--runs N]\n"
               "       qlx_bench --source FILE --format NAME --equivalent TEXT [--out DIR] ...\n"
               "  Builds FILE (Quolla text, UTF-8) and DIR (resource folder) with each\n"
               "  compression choice (standard, fast, smallest) and compares them with one-thread\n"
               "  zlib level 9 over the same content bytes in 64 KiB pieces. Each is run N times\n"
               "  (default 3), in turn; the median wall time is shown.\n"
               "  With --format, FILE is a source of that format (dictd, stardict, ...) and is\n"
               "  built against TEXT, its equivalent Quolla text, in the standard choice.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, data, format, equivalent, out = fs::temp_directory_path() / "qlx_bench";
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--source")
      source = next();
    else if (a == "--data")
      data = next();
    else if (a == "--format")
      format = next();
    else if (a == "--equivalent")
      equivalent = next();
    else if (a == "--out")
      out = next();
    else if (a == "--threads")
      threads = static_cast<unsigned>(std::atoi(next().c_str()));
    else if (a == "--runs")
      runs = std::max(1, std::atoi(next().c_str()));
    else {
      Usage();
      return 2;
    }
  }
  if (source.empty() && data.empty()) {
    Usage();
    return 2;
  }
  fs::create_directories(out);

  if (!format.empty()) {
    const qlx::SourceFormatRow* row = nullptr;
    for (const qlx::SourceFormatRow& r : qlx::SourceFormats())
      if (format == r.name) row = &r;
    if (row == nullptr || source.empty() || equivalent.empty()) {
      Usage();
      return 2;
    }
    CompareConverted(source, *row, equivalent, out, threads, runs);
    return 0;
  }
  if (!source.empty()) {
    const double mb = fs::file_size(source) / 1e6;
    const auto figures = MeasureAll(
        runs,
        [&](const Mode& mode) {
          qlx::BuildRequest r;
          r.sourcePath = source;
          r.targetPath = out + "/bench-" + mode.name + ".qlx";
          r.sourceFormat = qlx::kFormatQuollaHtml;
          r.encodingItem = qlx::kEncodingUtf8;
          r.threads = threads;
          r.compression = mode.compression;
          return BuildAndReport(r, r.targetPath);
        },
        [&] { return ReferenceText(source); });
    PrintTable("dictionary build", mb, figures, threads, runs);
    PrintMemoryPerEntry(figures[1]);
  }
  if (!data.empty()) {
    const double mb = TreeBytes(data) / 1e6;
    const auto figures = MeasureAll(
        runs,
        [&](const Mode& mode) {
          qlx::BuildRequest r;
          r.targetPath = out + "/bench-data-" + mode.name + ".qlx";
          r.dataDir = data;
          r.buildDataOnly = true;
          r.threads = threads;
          r.compression = mode.compression;
          return BuildAndReport(r, out + "/bench-data-" + mode.name + ".qld");
        },
        [&] { return ReferenceData(data); });
    PrintTable("data archive build", mb, figures, threads, runs);
  }
  return 0;
}
