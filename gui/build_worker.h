// The build thread of the dialog: runs one build at a time with RunBuild and hands what the
// build reports (log text, progress, notices, its end) to the GUI thread as queued calls.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "common/cancel.h"
#include "driver/driver.h"
#include "driver/reporter.h"

namespace qlx {

// What the build's reports turn into on the GUI thread.
struct ReportTargets {
  std::function<void(const QString&)> appendLog;    // text with its own line ends
  std::function<void(uint32_t)> setProgress;        // 0 to 100
  std::function<void(const QString&)> showMessage;  // a modal notice
};

// A BuildReporter for the build thread: each call is queued to `context`'s thread and runs
// there; calls still queued when `context` is destroyed are dropped. The UTF-8 texts of
// the build become QStrings.
class QueuedReporter final : public BuildReporter {
 public:
  QueuedReporter(QObject* context, std::shared_ptr<const ReportTargets> targets);
  void AppendLog(std::string_view text) override;
  void SetProgress(uint32_t percent) override;
  void ShowMessage(std::string_view text) override;

 private:
  QObject* context_;
  std::shared_ptr<const ReportTargets> targets_;
};

// Owns the build thread. Made and used on the GUI thread.
class BuildWorker {
 public:
  using BuildFn = std::function<BuildOutcome(const BuildRequest&, BuildReporter&)>;

  // Called with the build's outcome on the GUI thread after the build function has returned
  // and the thread has been joined.
  using FinishedFn = std::function<void(const BuildOutcome&)>;

  BuildWorker(ReportTargets targets, FinishedFn finished, BuildFn build = RunBuild);
  // Stops a running build (see Stop).
  ~BuildWorker();
  BuildWorker(const BuildWorker&) = delete;
  BuildWorker& operator=(const BuildWorker&) = delete;

  // Starts `request` on a new thread with a stop request of its own (the request's `cancel`
  // is replaced). False, and nothing started, while an earlier build's thread has not been
  // joined yet.
  [[nodiscard]] bool Start(const BuildRequest& request);
  // True from Start until the end of the build has been handled on the GUI thread.
  [[nodiscard]] bool Busy() const { return thread_.joinable(); }
  // Asks the running build to stop at its next progress report; it then ends as usual.
  void Cancel();
  // Cancels the running build and joins its thread. `finished` is not called by Stop.
  void Stop();

 private:
  void Finish(uint64_t generation);

  std::shared_ptr<const ReportTargets> targets_;
  FinishedFn finished_;
  BuildFn build_;
  std::unique_ptr<QObject> relay_;  // context of every queued call; dies with the worker
  // The running build's stop request: a new one for each build, read by its thread only
  // until the thread is joined.
  std::unique_ptr<CancelToken> cancel_;
  uint64_t generation_ = 0;  // counts Start calls; touched on the GUI thread only
  // The last build's outcome: written by its thread, read on the GUI thread after the join.
  BuildOutcome outcome_;
  std::thread thread_;
};

}  // namespace qlx
