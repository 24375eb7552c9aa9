// The build driver: one dictionary build from loading to the record section, then the data
// archive, each stage turned into its log lines, and the verdict.
#include "build/driver.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>

#include "build/data_archive.h"
#include "build/output_file.h"
#include "format/header.h"
#include "sources/source_loader.h"

namespace qlx {

namespace {

constexpr int kMaxKeywordLength = 1024;
constexpr int kMaxContentLength = 8388608;
// Last result of a run that built nothing ("Build Data archive only" without a directory).
constexpr int kNothingBuilt = -1;

// The loader's line for a failed load; none for a code outside 1-6.
void LogLoadFailure(SourceLoadResult result, const ConvertProgress& progress,
                    BuildReporter& reporter) {
  const long long position = static_cast<long long>(progress.position);
  switch (result) {
    case SourceLoadResult::Cancelled:
      AppendLog(reporter, "Process interrupted by User\r\n");
      break;
    case SourceLoadResult::OpenFailed:
      AppendLog(reporter, "Can't open source file\r\n");
      break;
    case SourceLoadResult::ReadFailed:
      AppendLog(reporter, "Failed to read source file\r\n");
      break;
    case SourceLoadResult::InvalidKeyword:
      AppendLog(reporter, FormatText("Invalid keyword at position: %lld of the source file\r\n",
                                     position));
      break;
    case SourceLoadResult::KeywordTooLong:
      AppendLog(reporter, FormatText("Keyword is longer than %d at position: %lld of the source "
                                     "file\r\n",
                                     kMaxKeywordLength, position));
      break;
    case SourceLoadResult::ContentTooLong:
      AppendLog(reporter, FormatText("Content is longer then %d at position: %lld of the source "
                                     "file\r\n",
                                     kMaxContentLength, position));
      break;
    default:
      break;
  }
  AppendLog(reporter, "Failed to load source file, process cancelled\r\n");
}

// Opens a file for reading; a directory counts as a file that cannot be opened.
std::FILE* OpenForReading(const std::string& path) {
  if (path.empty() || IsDirectoryPath(path)) return nullptr;
  return std::fopen(path.c_str(), "rb");
}

struct FileCloser {
  std::FILE* file = nullptr;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

template <class C>
class DictionaryBuild {
 public:
  DictionaryBuild(BuildJob_T<C>& job, BuildReporter& reporter) : job_(job), reporter_(reporter) {}

  // Load, sort, open and write. False when the run stops without a verdict; otherwise
  // `lastResult` holds the last stage's code.
  bool Run(int& lastResult) {
    if (!Load()) return false;
    const uint64_t sourceSize = progress_.total;
    Sort();
    FileCloser source;
    if (!job_.contentsInMemory) {
      source.file = OpenForReading(job_.sourcePath);
      if (source.file == nullptr) {
        AppendLog(reporter_, "Fail to open source file!\n");
        return false;
      }
    }
    OutputFile target;
    if (!target.Open(job_.targetPath)) {
      AppendLog(reporter_, "Failed to open target file for writing!");
      return false;
    }
    lastResult = Write(source.file, target, sourceSize);
    target.Discard();  // no-op after a successful commit
    job_.store.Clear();
    return true;
  }

 private:
  bool Load() {
    AppendLog(reporter_, "Begining loading source file...\r\n");
    const uint32_t start = TickCount();
    SourceLoadResult result = SourceLoadResult::OpenFailed;
    progress_.Clear();
    // A directory cannot be read as a source, though fopen would open it here.
    if (!IsDirectoryPath(job_.sourcePath)) result = LoadDictSource(job_, progress_, ProgressCallback);
    const uint32_t end = TickCount();
    if (result != SourceLoadResult::Ok) {
      LogLoadFailure(result, progress_, reporter_);
      return false;
    }
    AppendLog(reporter_, "Done\r\n");
    LogElapsed(start, end, reporter_);
    return true;
  }

  void Sort() {
    AppendLog(reporter_, "Sorting dictionary...\r\n");
    job_.store.Prepare(BuildHeaderText(job_));
    AppendLog(reporter_, "Done!\r\n");
  }

  int Write(std::FILE* source, OutputFile& target, uint64_t sourceSize) {
    WriteResult result = job_.store.WriteHeader(target.file());
    if (result != WriteResult::Success) return static_cast<int>(result);
    result = WriteKeys(source, target.file());
    if (result != WriteResult::Success) return static_cast<int>(result);
    return static_cast<int>(WriteRecords(source, target, sourceSize));
  }

  WriteResult WriteKeys(std::FILE* source, std::FILE* target) {
    AppendLog(reporter_, "Begin processing index...\r\n");
    const uint32_t start = TickCount();
    const WriteResult result =
        job_.store.WriteKeySection(source, target, progress_, ProgressCallback);
    const uint32_t end = TickCount();
    if (result != WriteResult::Success) {
      AppendLog(reporter_, WriteResultMessage(result));
      return result;
    }
    AppendLog(reporter_, "Done!\r\n");
    LogIndexSizes(progress_, reporter_);
    LogElapsed(start, end, reporter_);
    return result;
  }

  WriteResult WriteRecords(std::FILE* source, OutputFile& target, uint64_t sourceSize) {
    AppendLog(reporter_, "Begin processing data contents...\r\n");
    const uint32_t start = TickCount();
    WriteResult result =
        job_.store.WriteRecordSection(source, target.file(), progress_, ProgressCallback);
    const uint32_t end = TickCount();
    // The record section ends the file, so the write position is the file's size.
    const off_t outputSize = result == WriteResult::Success ? ftello(target.file()) : 0;
    if (result == WriteResult::Success) result = target.Commit();
    if (result == WriteResult::Success) {
      AppendLog(reporter_, "Done!\n");
      LogTextSizes(progress_, reporter_);
      LogElapsed(start, end, reporter_);
      LogOutputSizes(sourceSize, static_cast<uint64_t>(outputSize), job_.store.entries.size(),
                     reporter_);
    } else {
      LogRecordFailure(result, source != nullptr);
    }
    return result;
  }

  void LogRecordFailure(WriteResult result, bool sourceOpen) {
    if (result != WriteResult::ReadFromFileFailed) {
      AppendLog(reporter_, WriteResultMessage(result));
      return;
    }
    const auto* entry = static_cast<const ZDBRecord_T<C>*>(progress_.currentEntry);
    if (sourceOpen) {
      AppendLog(reporter_, FormatText("Failed to read from source file:%s for record(line):%d\r\n",
                                      job_.sourcePath.c_str(),
                                      entry != nullptr ? entry->lineNumber : 0));
    } else {
      const std::string path = entry != nullptr ? entry->filePath : std::string();
      AppendLog(reporter_, FormatText("Failed to read from data file:%s\r\n", path.c_str()));
    }
  }

  BuildJob_T<C>& job_;
  BuildReporter& reporter_;
  ConvertProgress progress_;
};

// The style sheet is checked before anything is logged; format 107 never uses one.
template <class C>
bool StyleSheetAccepted(BuildJob_T<C>& job) {
  if (job.sourceFormat == kFormatQuollaHtml || job.styleFile.empty()) return true;
  if (IsDirectoryPath(job.styleFile)) return false;
  return LoadStyleSheet(job.styleFile, job.styleSheet);
}

template <class C>
bool RunJob(const BuildRequest& request, BuildReporter& reporter, int32_t codePage,
            const std::u16string& encoding) {
  auto job = std::make_unique<BuildJob_T<C>>();
  job->sourcePath = request.sourcePath;
  job->targetPath = request.targetPath;
  job->format = FormatNameOf(request.sourceFormat);
  job->description = request.description;
  job->title = request.title;
  job->encoding = encoding;
  job->codePage = codePage;
  job->keyCaseSensitive = request.keyCaseSensitive;
  job->sourceFormat = request.sourceFormat;
  job->contentsInMemory = false;
  job->dataDir = request.dataDir;
  job->store.SetBlockSizes(request.indexBlockK * 1024, request.recordBlockK * 1024);
  job->store.threads = request.threads;
  job->store.compression = request.compression;
  job->styleFile = request.styleFile;
  job->rightToLeft = request.rightToLeft;
  job->stripKey = request.stripKey;
  return BuildDictionary<C>(*job, request.buildDataOnly, reporter);
}

}  // namespace

template <class C>
bool BuildDictionary(BuildJob_T<C>& job, bool buildDataOnly, BuildReporter& reporter) {
  if (!StyleSheetAccepted(job)) {
    reporter.ShowMessage("Invalid style format file");
    return false;
  }
  RegisterProgressTargets(&reporter);
  int lastResult = kNothingBuilt;
  if (!buildDataOnly && !DictionaryBuild<C>(job, reporter).Run(lastResult)) return false;
  job.store.Clear();  // the dictionary's entries go before the archive's are made
  if (!job.dataDir.empty() && !BuildDataArchive(job, reporter, lastResult)) return false;
  AppendLog(reporter, lastResult == 0 ? "Conversion succeed!\r\n" : "Conversion failed!\r\n");
  return true;
}

bool RunBuild(const BuildRequest& request, BuildReporter& reporter) {
  std::u16string encoding = u"GBK";
  int32_t codePage = 936;
  (void)ResolveEncoding(request.encodingItem, encoding, codePage);
  try {
    if (codePage == kCodePageUtf16) return RunJob<char16_t>(request, reporter, codePage, encoding);
    return RunJob<char>(request, reporter, codePage, encoding);
  } catch (const std::exception&) {
    // Memory running out while sorting or building the header has no code of its own (the
    // stages catch it themselves); the build ends without a verdict. Output files of the
    // run were temporary and are gone by now.
    AppendLog(reporter, WriteResultMessage(WriteResult::OutOfMemory));
    return false;
  }
}

template bool BuildDictionary(BuildJob_T<char>&, bool, BuildReporter&);
template bool BuildDictionary(BuildJob_T<char16_t>&, bool, BuildReporter&);

}  // namespace qlx
