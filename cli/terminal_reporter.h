// The build's log and progress on a terminal: log text to standard output with CR LF written
// as LF, notices and a one-line progress bar on standard error.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "qlx/builder.h"

namespace qlx::cli {

class TerminalReporter final : public BuildObserver {
 public:
  // `quiet` drops the log; `showProgress` draws the bar.
  TerminalReporter(bool quiet, bool showProgress);

  void Log(std::string_view text) override;
  void Progress(uint32_t percent) override;
  void Notice(std::string_view text) override;

  // Clears the bar and ends a last log line that has no line end.
  void Finish();

 private:
  void WriteLog(std::string_view text);
  void ClearBar();
  void DrawBar(uint32_t percent);

  const bool quiet_;
  const bool showProgress_;
  const bool stdoutIsTerminal_;
  mutable std::mutex mutex_;
  std::string label_;  // the last log line, shown before the bar
  bool pendingCr_ = false;
  bool atLineStart_ = true;
  bool barVisible_ = false;
  int64_t lastPercent_ = -1;
};

}  // namespace qlx::cli
