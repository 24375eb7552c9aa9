// The build's log and progress on a terminal: log text to standard output with CR LF written
// as LF, notices and a one-line progress bar on standard error.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "driver/reporter.h"

namespace qlx::cli {

class TerminalReporter final : public BuildReporter {
 public:
  // `quiet` drops the log; `showProgress` draws the bar. `*interrupted` is set by the signal
  // handler that also raises the build's stop request.
  TerminalReporter(bool quiet, bool showProgress, const std::atomic<bool>* interrupted);

  void AppendLog(std::string_view text) override;
  void SetProgress(uint32_t percent) override;
  void ShowMessage(std::string_view text) override;

  // Once per build, when `*interrupted` is first seen: logs the dialog's notice
  // "\r\nInterupting conversion, please wait...\r\n" (not part of the verdict). Called by
  // the reports themselves, so the notice precedes the build's own reaction, and by the
  // waiting thread for a build that does not report for a while.
  void CheckInterruption();
  // Clears the bar and ends a last log line that has no line end.
  void Finish();

 private:
  void WriteLog(std::string_view text);
  void CheckInterruptionLocked();
  void ClearBar();
  void DrawBar(uint32_t percent);

  const bool quiet_;
  const bool showProgress_;
  const bool stdoutIsTerminal_;
  const std::atomic<bool>* interrupted_;
  mutable std::mutex mutex_;
  std::string label_;  // the last log line, shown before the bar
  bool noticeLogged_ = false;
  bool pendingCr_ = false;
  bool atLineStart_ = true;
  bool barVisible_ = false;
  int64_t lastPercent_ = -1;
};

}  // namespace qlx::cli
