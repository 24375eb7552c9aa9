// The build driver: one dictionary build from loading to the record section, then the data
// archive, each stage turned into its log lines, and the verdict.
#include "driver/driver.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "driver/data_archive.h"
#include "driver/output_file.h"
#include "format/header.h"
#include "format/key_section.h"
#include "format/record_section.h"
#include "io/read_file.h"
#include "sources/entry_feed.h"
#include "sources/source_formats.h"
#include "sources/source_loader.h"
#include "sources/style_sheet.h"

namespace qlx {

namespace {

constexpr int kMaxKeywordLength = 1024;
constexpr int kMaxContentLength = 8388608;

// The loader's line that names a failed load, with its line end; "" for a code without one.
std::string LoadFailureText(SourceLoadResult result, const ConvertProgress& progress,
                            const std::string& readerMessage) {
  const long long position = static_cast<long long>(progress.position);
  const char* const format = SourceLoadMessage(result);
  switch (result) {
    case SourceLoadResult::SourceError: return readerMessage + "\r\n";
    case SourceLoadResult::InvalidKeyword: return FormatText(format, position);
    case SourceLoadResult::KeywordTooLong: return FormatText(format, kMaxKeywordLength, position);
    case SourceLoadResult::ContentTooLong: return FormatText(format, kMaxContentLength, position);
    default: return format != nullptr ? format : "";
  }
}

BuildErrorCode ErrorOfLoad(SourceLoadResult result) {
  switch (result) {
    case SourceLoadResult::Ok: return BuildErrorCode::None;
    case SourceLoadResult::Cancelled: return BuildErrorCode::Interrupted;
    case SourceLoadResult::OpenFailed: return BuildErrorCode::SourceOpen;
    case SourceLoadResult::ReadFailed: return BuildErrorCode::SourceRead;
    case SourceLoadResult::UnsupportedFormat: return BuildErrorCode::InvalidRequest;
    default: return BuildErrorCode::SourceContent;
  }
}

BuildErrorCode ErrorOfWrite(WriteResult result) {
  switch (result) {
    case WriteResult::Success: return BuildErrorCode::None;
    case WriteResult::Interrupted: return BuildErrorCode::Interrupted;
    case WriteResult::OutOfMemory: return BuildErrorCode::OutOfMemory;
    case WriteResult::WriteFailed: return BuildErrorCode::WriteFailed;
    case WriteResult::ReadFromFileFailed: return BuildErrorCode::ReadFailed;
    case WriteResult::CompressionFailed: return BuildErrorCode::CompressionFailed;
    case WriteResult::KeyTooLong: return BuildErrorCode::KeyTooLong;
  }
  return BuildErrorCode::WriteFailed;
}

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The stage and error of an outcome: the stage the build is in until a failure, which then
// holds both (a later stage, the data archive's, does not hide the dictionary's failure).
void Enter(BuildOutcome& outcome, BuildStage stage, BuildReporter& reporter) {
  if (outcome.error.code != BuildErrorCode::None || outcome.stage == stage) return;
  outcome.stage = stage;
  reporter.EnterStage(stage);
}

void Fail(BuildOutcome& outcome, BuildStage stage, BuildErrorCode code, std::string message) {
  if (outcome.error.code != BuildErrorCode::None || code == BuildErrorCode::None) return;
  outcome.stage = stage;
  outcome.error = {code, WithoutLineEnd(std::move(message))};
}

// Blocks of a prepared store, cut as the section writers cut them.
template <class C, class Next>
uint64_t CountBlocks(const ZDBStore_T<C>& store, Next next) {
  uint64_t blocks = 0;
  for (size_t first = 0; first < store.entries.size(); first = (store.*next)(first)) ++blocks;
  return blocks;
}

template <class C>
class DictionaryBuild {
 public:
  DictionaryBuild(BuildJob_T<C>& job, EngineReporter& reporter, const ProgressCallbackFn& callback,
                  const CancelToken* cancel, BuildOutcome& outcome)
      : job_(job), reporter_(reporter), callback_(callback), cancel_(cancel), outcome_(outcome) {}

  // Load, sort, open and write. False when the run stops without a verdict; `lastResult`
  // holds the last stage's code either way.
  bool Run(int& lastResult) {
    if (!Load(lastResult)) return false;
    const uint64_t sourceSize = progress_.total;
    if (!Sort()) {
      lastResult = static_cast<int>(WriteResult::Interrupted);
      return true;
    }
    Enter(outcome_, BuildStage::Open, reporter_);
    UniqueFile source;
    if (!job_.contentsInMemory) {
      source = OpenForReading(job_.sourcePath, NamedPipe::Open);
      if (!source) {
        AppendLog(reporter_, "Fail to open source file!\n");
        Fail(outcome_, BuildStage::Open, BuildErrorCode::SourceOpen, reporter_.LastLine());
        return false;
      }
    }
    OutputFile target;
    if (!target.Open(job_.targetPath)) {
      AppendLog(reporter_, "Failed to open target file for writing!");
      Fail(outcome_, BuildStage::Open, BuildErrorCode::WriteFailed, reporter_.LastLine());
      return false;
    }
    lastResult = Write(source.get(), target, sourceSize);
    target.Discard();  // no-op after a successful commit
    job_.store.Clear();
    return true;
  }

 private:
  bool Load(int& lastResult) {
    Enter(outcome_, BuildStage::Load, reporter_);
    AppendLog(reporter_, "Begining loading source file...\r\n");
    const auto clock = std::chrono::steady_clock::now();
    const uint32_t start = TickCount();
    SourceLoadResult result = SourceLoadResult::OpenFailed;
    progress_.Clear();
    // A directory cannot be read as a source, though fopen would open it here.
    if (job_.entryFeed != nullptr) {
      result = LoadEntryFeed(job_, *job_.entryFeed, spool_, progress_, callback_);
    } else if (!IsDirectoryPath(job_.sourcePath)) {
      result = LoadDictSource(job_, progress_, callback_);
    }
    const uint32_t end = TickCount();
    outcome_.statistics.loadSeconds = SecondsSince(clock);
    lastResult = static_cast<int>(result);
    if (result != SourceLoadResult::Ok) {
      const std::string text = LoadFailureText(result, progress_, job_.loadMessage);
      if (!text.empty()) AppendLog(reporter_, text);
      AppendLog(reporter_, "Failed to load source file, process cancelled\r\n");
      Fail(outcome_, BuildStage::Load, ErrorOfLoad(result),
           text.empty() || text == "\r\n" ? reporter_.LastLine() : text);
      return false;
    }
    outcome_.statistics.bytesIn = progress_.total;
    for (const std::string& note : job_.loadNotes) AppendLog(reporter_, note + "\r\n");
    AppendLog(reporter_, "Done\r\n");
    LogElapsed(start, end, reporter_);
    return true;
  }

  // False when the sort stopped at the caller's request.
  bool Sort() {
    Enter(outcome_, BuildStage::Sort, reporter_);
    AppendLog(reporter_, "Sorting dictionary...\r\n");
    const auto clock = std::chrono::steady_clock::now();
    const bool sorted = job_.store.Prepare(BuildHeaderText(job_), cancel_);
    outcome_.statistics.sortSeconds = SecondsSince(clock);
    if (!sorted) {
      reporter_.CheckCancel();
      AppendLog(reporter_, WriteResultMessage(WriteResult::Interrupted));
      Fail(outcome_, BuildStage::Sort, BuildErrorCode::Interrupted, reporter_.LastLine());
      return false;
    }
    AppendLog(reporter_, "Done!\r\n");
    return true;
  }

  int Write(std::FILE* source, OutputFile& target, uint64_t sourceSize) {
    Enter(outcome_, BuildStage::Keys, reporter_);
    FileSink sink(target.file());
    WriteResult result = WriteHeader(job_.store, sink);
    if (result != WriteResult::Success) {
      // The header writer logs no line of its own.
      Fail(outcome_, BuildStage::Keys, ErrorOfWrite(result), WriteResultMessage(result));
      return static_cast<int>(result);
    }
    result = WriteKeys(sink);
    if (result == WriteResult::Success) result = WriteRecords(source, sink, target, sourceSize);
    Fail(outcome_, outcome_.stage, ErrorOfWrite(result), reporter_.LastLine());
    return static_cast<int>(result);
  }

  WriteResult WriteKeys(ByteSink& target) {
    AppendLog(reporter_, "Begin processing index...\r\n");
    const auto clock = std::chrono::steady_clock::now();
    const uint32_t start = TickCount();
    const WriteResult result = WriteKeySection(job_.store, target, progress_, callback_);
    const uint32_t end = TickCount();
    outcome_.statistics.keySeconds = SecondsSince(clock);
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
    Enter(outcome_, BuildStage::Records, reporter_);
    AppendLog(reporter_, "Begin processing data contents...\r\n");
    const auto clock = std::chrono::steady_clock::now();
    const uint32_t start = TickCount();
    WriteResult result = WriteRecordSection(job_.store, source, sink, progress_, callback_);
    const uint32_t end = TickCount();
    outcome_.statistics.recordSeconds = SecondsSince(clock);
    // The record section ends the file, so the write position is the file's size.
    const off_t outputSize = result == WriteResult::Success ? ftello(target.file()) : 0;
    if (result == WriteResult::Success) result = target.Commit();
    if (result == WriteResult::Success) {
      AppendLog(reporter_, "Done!\n");
      LogTextSizes(progress_, reporter_);
      LogElapsed(start, end, reporter_);
      LogOutputSizes(sourceSize, static_cast<uint64_t>(outputSize), job_.store.entries.size(),
                     reporter_);
      CountFigures(static_cast<uint64_t>(outputSize));
    } else {
      LogRecordFailure(result, source != nullptr);
    }
    return result;
  }

  void CountFigures(uint64_t outputSize) {
    BuildStatistics& figures = outcome_.statistics;
    figures.entries = job_.store.entries.size();
    figures.keyBlocks = CountBlocks(job_.store, &ZDBStore_T<C>::NextKeyBlockEnd);
    figures.recordBlocks = CountBlocks(job_.store, &ZDBStore_T<C>::NextRecordBlockEnd);
    figures.bytesOut = outputSize;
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
  EngineReporter& reporter_;
  const ProgressCallbackFn& callback_;
  const CancelToken* cancel_;
  BuildOutcome& outcome_;
  ConvertProgress progress_;
  // The contents of the caller's entries until the record section has read them; removed
  // with the build.
  EntrySpool spool_;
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

// The data-archive half, its figures and its failure in `outcome`. False when it stopped
// without a verdict.
template <class C>
bool BuildArchive(const BuildJob_T<C>& job, EngineReporter& reporter,
                  const ProgressCallbackFn& callback, BuildOutcome& outcome, int& lastResult) {
  Enter(outcome, BuildStage::DataArchive, reporter);
  const auto clock = std::chrono::steady_clock::now();
  ArchiveFigures figures;
  const bool finished = BuildDataArchive(job, reporter, callback, lastResult, &figures);
  outcome.statistics.dataSeconds = SecondsSince(clock);
  outcome.statistics.dataEntries = figures.entries;
  outcome.statistics.dataBytesIn = figures.bytesIn;
  outcome.statistics.dataBytesOut = figures.bytesOut;
  if (!finished) {
    Fail(outcome, BuildStage::DataArchive, BuildErrorCode::WriteFailed, reporter.LastLine());
  } else if (lastResult != 0) {
    // Scan and writer codes share 1 for an interruption; the others are writer codes.
    Fail(outcome, BuildStage::DataArchive, ErrorOfWrite(static_cast<WriteResult>(lastResult)),
         reporter.LastLine());
  }
  return finished;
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
  job->entryFeed = request.entries;
  return BuildDictionary<C>(*job, request.buildDataOnly, reporter, request.cancel);
}

}  // namespace

template <class C>
BuildOutcome BuildDictionary(BuildJob_T<C>& job, bool buildDataOnly, BuildReporter& frontEnd,
                             const CancelToken* cancel) {
  BuildOutcome outcome;
  EngineReporter reporter(frontEnd, cancel);
  Enter(outcome, BuildStage::StyleSheet, reporter);
  if (!StyleSheetAccepted(job)) {
    reporter.ShowMessage("Invalid style format file");
    Fail(outcome, BuildStage::StyleSheet, BuildErrorCode::StyleSheet, "Invalid style format file");
    return outcome;
  }
  reporter.SetProgress(0);
  const ProgressCallbackFn callback = MakeProgressCallback(reporter, cancel);
  int dictionaryResult = BuildOutcome::kNothingBuilt;
  const auto stopped = [&outcome](int result) {
    outcome.verdict = VerdictOf(false, result);
    outcome.lastResult = result;
    return outcome;
  };
  if (!buildDataOnly &&
      !DictionaryBuild<C>(job, reporter, callback, cancel, outcome).Run(dictionaryResult))
    return stopped(dictionaryResult);
  job.store.Clear();  // the dictionary's entries go before the archive's are made
  int lastResult = dictionaryResult;
  if (!job.dataDir.empty() && !BuildArchive(job, reporter, callback, outcome, lastResult))
    return stopped(lastResult);
  // A good archive does not redeem a failed dictionary: a script reading the verdict must
  // not take a stale or missing dictionary for a new one.
  const bool dictionaryFailed = !buildDataOnly && dictionaryResult != 0;
  if (lastResult == 0 && dictionaryFailed) lastResult = dictionaryResult;
  AppendLog(reporter, lastResult == 0 ? "Conversion succeed!\r\n" : "Conversion failed!\r\n");
  Enter(outcome, BuildStage::Done, reporter);
  outcome.verdict = VerdictOf(true, lastResult);
  outcome.lastResult = lastResult;
  return outcome;
}

BuildOutcome RunBuild(const BuildRequest& request, BuildReporter& reporter) {
  std::u16string encoding;
  int32_t codePage = 0;
  if (!ResolveEncoding(request.encodingItem, encoding, codePage)) {
    // No fallback: a dictionary in an encoding the caller did not ask for is a wrong result.
    const std::string message = FormatText("Unknown encoding: %d", request.encodingItem);
    reporter.ShowMessage(message);
    BuildOutcome outcome;
    Fail(outcome, BuildStage::Request, BuildErrorCode::InvalidRequest, message);
    return outcome;
  }
  try {
    if (codePage == kCodePageUtf16) return RunJob<char16_t>(request, reporter, codePage, encoding);
    return RunJob<char>(request, reporter, codePage, encoding);
  } catch (const std::exception&) {
    // Memory running out while sorting or building the header has no code of its own (the
    // stages catch it themselves); the build ends without a verdict. Output files of the
    // run were temporary and are gone by now.
    AppendLog(reporter, WriteResultMessage(WriteResult::OutOfMemory));
    BuildOutcome outcome{BuildVerdict::NoVerdict, static_cast<int>(WriteResult::OutOfMemory)};
    Fail(outcome, BuildStage::Sort, BuildErrorCode::OutOfMemory,
         WriteResultMessage(WriteResult::OutOfMemory));
    return outcome;
  }
}

template BuildOutcome BuildDictionary(BuildJob_T<char>&, bool, BuildReporter&, const CancelToken*);
template BuildOutcome BuildDictionary(BuildJob_T<char16_t>&, bool, BuildReporter&,
                                      const CancelToken*);

}  // namespace qlx
