// How a build reaches its front end: the log, the progress bar and modal notices, the
// progress callback that joins the bar to the build's stop request, and the stage timer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "common/cancel.h"
#include "common/progress.h"
#include "qlx/builder.h"

namespace qlx {

// Implemented by each front end (dialog, terminal, tests). Calls come from the build thread.
class BuildReporter {
 public:
  virtual ~BuildReporter() = default;
  // Appends text to the log. Texts carry their own line ends ("\r\n", "\n" or none), UTF-8.
  virtual void AppendLog(std::string_view text) = 0;
  // Sets the progress bar's position, 0 to 100.
  virtual void SetProgress(uint32_t percent) = 0;
  // A modal notice with an OK button (the dialog's message box; a terminal prints it).
  virtual void ShowMessage(std::string_view text) = 0;
  // The build enters `stage`; nothing is logged for it.
  virtual void EnterStage(BuildStage stage) { (void)stage; }
};

// The engine's side of a front end's reporter: passes a build's reports on to `inner`, logs
// the interruption notice "\r\nInterupting conversion, please wait...\r\n" once, as soon as
// the build sees that `cancel` (may be null) is raised (before the next log text or progress
// report, so that the notice comes before the build's own reaction to the request), and
// keeps the last line logged, which names a failure. Safe from several threads when `inner` is.
class EngineReporter final : public BuildReporter {
 public:
  EngineReporter(BuildReporter& inner, const CancelToken* cancel)
      : inner_(inner), cancel_(cancel) {}

  void AppendLog(std::string_view text) override;
  void SetProgress(uint32_t percent) override;
  void ShowMessage(std::string_view text) override;
  void EnterStage(BuildStage stage) override { inner_.EnterStage(stage); }
  // Logs the notice when the request is raised and the notice not yet logged; true when the
  // request is raised.
  bool CheckCancel();
  // The last line of the log that has any text, without its line end (the notice aside).
  [[nodiscard]] std::string LastLine() const;

 private:
  BuildReporter& inner_;
  const CancelToken* cancel_;
  mutable std::mutex mutex_;  // the notice goes before any text of a thread that saw the request
  bool noticeLogged_ = false;
  std::string lastLine_;
};

void AppendLog(BuildReporter& reporter, std::string_view text);
// printf-style formatting for log lines ("%lld", "%d", "%s").
[[nodiscard]] std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The size lines of a finished section, each ending in CR LF. Sizes in KB by integer division,
// ratios by Percent (compressed against original):
//   "Original index size = %lldKB, compressed size = %lldKB, compression ratio = %d%%\r\n"
void LogIndexSizes(const ConvertProgress& progress, BuildReporter& reporter);
//   "Original text size = %lldKB, compressed size = %lldKB, compression ratio = %d%%\r\n"
void LogTextSizes(const ConvertProgress& progress, BuildReporter& reporter);
//   "Original data file size = %lldKB, Converted file size = %lldKB, compression ratio = %d%%\r\n"
//   then "Number of entries: %d\r\n".
void LogOutputSizes(uint64_t inputSize, uint64_t outputSize, size_t entryCount,
                    BuildReporter& reporter);

// The progress callback of one build: moves `reporter`'s bar to Percent(position, total),
// at most 100, and answers whether `cancel` has been requested (never, when it is null).
// Both must outlive the callback.
[[nodiscard]] ProgressCallbackFn MakeProgressCallback(BuildReporter& reporter,
                                                      const CancelToken* cancel);

// Millisecond tick counter (steady clock), unsigned 32-bit.
[[nodiscard]] uint32_t TickCount();
// Appends "Time used for this section: %d seconds\r\n" with (end - start + 1) / 1000.
void LogElapsed(uint32_t startTicks, uint32_t endTicks, BuildReporter& reporter);

}  // namespace qlx
