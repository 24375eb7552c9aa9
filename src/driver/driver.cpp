// The build driver: one dictionary build from loading to the record section, then the data
// archive, each stage turned into its log lines, and the verdict.
#include "driver/driver.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>

#include "driver/data_archive.h"
#include "driver/output_file.h"
#include "format/header.h"
#include "format/key_section.h"
#include "format/record_section.h"
#include "io/read_file.h"
#include "sources/source_formats.h"
#include "sources/source_loader.h"
#include "sources/style_sheet.h"

namespace qlx {

namespace {

constexpr int kMaxKeywordLength = 1024;
constexpr int kMaxContentLength = 8388608;

// The loader's line for a failed load; none for a code outside 1-6.
void LogLoadFailure(SourceLoadResult result, const ConvertProgress& progress,
                    const std::string& readerMessage, BuildReporter& reporter) {
  const long long position = static_cast<long long>(progress.position);
  const char* const format = SourceLoadMessage(result);
  if (result == SourceLoadResult::SourceError) {
    AppendLog(reporter, readerMessage + "\r\n");
  } else if (result == SourceLoadResult::InvalidKeyword) {
    AppendLog(reporter, FormatText(format, position));
  } else if (result == SourceLoadResult::KeywordTooLong) {
    AppendLog(reporter, FormatText(format, kMaxKeywordLength, position));
  } else if (result == SourceLoadResult::ContentTooLong) {
    AppendLog(reporter, FormatText(format, kMaxContentLength, position));
  } else if (format != nullptr) {
    AppendLog(reporter, format);
  }
  AppendLog(reporter, "Failed to load source file, process cancelled\r\n");
}

template <class C>
class DictionaryBuild {
 public:
  DictionaryBuild(BuildJob_T<C>& job, BuildReporter& reporter, const ProgressCallbackFn& callback)
      : job_(job), reporter_(reporter), callback_(callback) {}

  // Load, sort, open and write. False when the run stops without a verdict; `lastResult`
  // holds the last stage's code either way.
  bool Run(int& lastResult) {
    if (!Load(lastResult)) return false;
    const uint64_t sourceSize = progress_.total;
    Sort();
    UniqueFile source;
    if (!job_.contentsInMemory) {
      source = OpenForReading(job_.sourcePath, NamedPipe::Open);
      if (!source) {
        AppendLog(reporter_, "Fail to open source file!\n");
        return false;
      }
    }
    OutputFile target;
    if (!target.Open(job_.targetPath)) {
      AppendLog(reporter_, "Failed to open target file for writing!");
      return false;
    }
    lastResult = Write(source.get(), target, sourceSize);
    target.Discard();  // no-op after a successful commit
    job_.store.Clear();
    return true;
  }

 private:
  bool Load(int& lastResult) {
    AppendLog(reporter_, "Begining loading source file...\r\n");
    const uint32_t start = TickCount();
    SourceLoadResult result = SourceLoadResult::OpenFailed;
    progress_.Clear();
    // A directory cannot be read as a source, though fopen would open it here.
    if (!IsDirectoryPath(job_.sourcePath)) result = LoadDictSource(job_, progress_, callback_);
    const uint32_t end = TickCount();
    lastResult = static_cast<int>(result);
    if (result != SourceLoadResult::Ok) {
      LogLoadFailure(result, progress_, job_.loadMessage, reporter_);
      return false;
    }
    for (const std::string& note : job_.loadNotes) AppendLog(reporter_, note + "\r\n");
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
    FileSink sink(target.file());
    WriteResult result = WriteHeader(job_.store, sink);
    if (result != WriteResult::Success) return static_cast<int>(result);
    result = WriteKeys(sink);
    if (result != WriteResult::Success) return static_cast<int>(result);
    return static_cast<int>(WriteRecords(source, sink, target, sourceSize));
  }

  WriteResult WriteKeys(ByteSink& target) {
    AppendLog(reporter_, "Begin processing index...\r\n");
    const uint32_t start = TickCount();
    const WriteResult result = WriteKeySection(job_.store, target, progress_, callback_);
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

  WriteResult WriteRecords(std::FILE* source, ByteSink& sink, OutputFile& target,
                           uint64_t sourceSize) {
    AppendLog(reporter_, "Begin processing data contents...\r\n");
    const uint32_t start = TickCount();
    WriteResult result = WriteRecordSection(job_.store, source, sink, progress_, callback_);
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
    if (sourceOpen || job_.store.producer) {
      AppendLog(reporter_,
                FormatText("Failed to read from source file:%s for record(line):%d\r\n",
                           job_.sourcePath.c_str(), entry != nullptr ? entry->lineNumber : 0));
    } else {
      const std::string path = entry != nullptr ? job_.store.FilePathOf(*entry) : std::string();
      AppendLog(reporter_, FormatText("Failed to read from data file:%s\r\n", path.c_str()));
    }
  }

  BuildJob_T<C>& job_;
  BuildReporter& reporter_;
  const ProgressCallbackFn& callback_;
  ConvertProgress progress_;
};

// The style sheet is checked before anything is logged; formats without styles never read one.
template <class C>
bool StyleSheetAccepted(BuildJob_T<C>& job) {
  const SourceFormatRow* row = SourceFormatOf(job.sourceFormat);
  if ((row != nullptr && !row->usesStyle) || job.styleFile.empty()) return true;
  if (IsDirectoryPath(job.styleFile)) return false;
  return LoadStyleSheet(job.styleFile, job.styleSheet);
}

// Interrupted when the last stage stopped at the caller's request; else the verdict logged.
BuildVerdict VerdictOf(bool verdictLogged, int lastResult) {
  if (lastResult == static_cast<int>(WriteResult::Interrupted)) return BuildVerdict::Interrupted;
  if (!verdictLogged) return BuildVerdict::NoVerdict;
  return lastResult == 0 ? BuildVerdict::Succeeded : BuildVerdict::Failed;
}

template <class C>
BuildOutcome RunJob(const BuildRequest& request, BuildReporter& reporter, int32_t codePage,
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
  job->linkAlternates = request.linkAlternates;
  return BuildDictionary<C>(*job, request.buildDataOnly, reporter, request.cancel);
}

}  // namespace

template <class C>
BuildOutcome BuildDictionary(BuildJob_T<C>& job, bool buildDataOnly, BuildReporter& reporter,
                             const CancelToken* cancel) {
  if (!StyleSheetAccepted(job)) {
    reporter.ShowMessage("Invalid style format file");
    return {};
  }
  reporter.SetProgress(0);
  const ProgressCallbackFn callback = MakeProgressCallback(reporter, cancel);
  int dictionaryResult = BuildOutcome::kNothingBuilt;
  const auto stopped = [](int result) { return BuildOutcome{VerdictOf(false, result), result}; };
  if (!buildDataOnly && !DictionaryBuild<C>(job, reporter, callback).Run(dictionaryResult))
    return stopped(dictionaryResult);
  job.store.Clear();  // the dictionary's entries go before the archive's are made
  int lastResult = dictionaryResult;
  if (!job.dataDir.empty() && !BuildDataArchive(job, reporter, callback, lastResult))
    return stopped(lastResult);
  // A good archive does not redeem a failed dictionary: a script reading the verdict must
  // not take a stale or missing dictionary for a new one.
  const bool dictionaryFailed = !buildDataOnly && dictionaryResult != 0;
  if (lastResult == 0 && dictionaryFailed) lastResult = dictionaryResult;
  AppendLog(reporter, lastResult == 0 ? "Conversion succeed!\r\n" : "Conversion failed!\r\n");
  return {VerdictOf(true, lastResult), lastResult};
}

BuildOutcome RunBuild(const BuildRequest& request, BuildReporter& reporter) {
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
    return {BuildVerdict::NoVerdict, static_cast<int>(WriteResult::OutOfMemory)};
  }
}

template BuildOutcome BuildDictionary(BuildJob_T<char>&, bool, BuildReporter&, const CancelToken*);
template BuildOutcome BuildDictionary(BuildJob_T<char16_t>&, bool, BuildReporter&,
                                      const CancelToken*);

}  // namespace qlx
