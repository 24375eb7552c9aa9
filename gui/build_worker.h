// The build thread of the dialog: runs one build at a time through the library and hands
// what the build reports (log text, progress, notices, its end) to the GUI thread as queued
// calls.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "qlx/builder.h"
#include "qlx/cancel.h"

namespace qlx {

// What the build's reports turn into on the GUI thread.
struct ReportTargets {
  std::function<void(const QString&)> appendLog;    // text with its own line ends
  std::function<void(uint32_t)> setProgress;        // 0 to 100
  std::function<void(const QString&)> showMessage;  // a modal notice
};

// A BuildObserver for the build thread: each call is queued to `context`'s thread and runs
// there; calls still queued when `context` is destroyed are dropped. The UTF-8 texts of
// the build become QStrings. Stage changes are not shown.
class QueuedObserver final : public BuildObserver {
 public:
  QueuedObserver(QObject* context, std::shared_ptr<const ReportTargets> targets);
  void Log(std::string_view text) override;
  void Progress(uint32_t percent) override;
  void Notice(std::string_view text) override;

 private:
  QObject* context_;
  std::shared_ptr<const ReportTargets> targets_;
};

// The dialog's build: the library's, with a format or encoding that do not go together
// reported in the build's log as the dialog always has (FormatCheck::InLog).
[[nodiscard]] Outcome RunDialogBuild(const Request& request, BuildObserver& observer,
                                     const CancelToken& cancel);

// Owns the build thread. Made and used on the GUI thread.
class BuildWorker {
 public:
  // Runs one build; `cancel` is the build's own stop request.
  using BuildFn = std::function<Outcome(const Request&, BuildObserver&, const CancelToken& cancel)>;

  // Called with the build's outcome on the GUI thread after the build function has returned
  // and the thread has been joined.
  using FinishedFn = std::function<void(const Outcome&)>;

  BuildWorker(ReportTargets targets, FinishedFn finished, BuildFn build = RunDialogBuild);
  // Stops a running build (see Stop).
  ~BuildWorker();
  BuildWorker(const BuildWorker&) = delete;
  BuildWorker& operator=(const BuildWorker&) = delete;

  // Starts `request` on a new thread with a stop request of its own. False, and nothing
  // started, while an earlier build's thread has not been joined yet.
  [[nodiscard]] bool Start(const Request& request);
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
  Outcome outcome_;
  std::thread thread_;
};

}  // namespace qlx
