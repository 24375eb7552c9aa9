// The build thread and its observer, whose calls are queued to the GUI thread.
#include "gui/build_worker.h"

#include <exception>

namespace qlx {
namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QueuedObserver::QueuedObserver(QObject* context, std::shared_ptr<const ReportTargets> targets)
    : context_(context), targets_(std::move(targets)) {}

void QueuedObserver::Log(std::string_view text) {
  QMetaObject::invokeMethod(
      context_, [targets = targets_, line = FromUtf8(text)] { targets->appendLog(line); },
      Qt::QueuedConnection);
}

void QueuedObserver::Progress(uint32_t percent) {
  QMetaObject::invokeMethod(
      context_, [targets = targets_, percent] { targets->setProgress(percent); },
      Qt::QueuedConnection);
}

void QueuedObserver::Notice(std::string_view text) {
  // Not waited for: the build goes on (or ends) while the notice is on screen.
  QMetaObject::invokeMethod(
      context_, [targets = targets_, message = FromUtf8(text)] { targets->showMessage(message); },
      Qt::QueuedConnection);
}

Outcome RunDialogBuild(const Request& request, BuildObserver& observer, const CancelToken& cancel) {
  return Build(request, FormatCheck::InLog, &observer, &cancel);
}

BuildWorker::BuildWorker(ReportTargets targets, FinishedFn finished, BuildFn build)
    : targets_(std::make_shared<const ReportTargets>(std::move(targets))),
      finished_(std::move(finished)),
      build_(std::move(build)),
      relay_(std::make_unique<QObject>()) {}

BuildWorker::~BuildWorker() { Stop(); }

bool BuildWorker::Start(const Request& request) {
  if (thread_.joinable()) return false;
  cancel_ = std::make_unique<CancelToken>();
  const uint64_t generation = ++generation_;
  outcome_ = {};
  thread_ = std::thread([this, request, generation, cancel = cancel_.get()] {
    {
      QueuedObserver observer(relay_.get(), targets_);
      try {
        outcome_ = build_(request, observer, *cancel);
      } catch (const std::exception&) {
        // The library reports through outcomes; nothing may escape the thread.
      }
    }
    QMetaObject::invokeMethod(
        relay_.get(), [this, generation] { Finish(generation); }, Qt::QueuedConnection);
  });
  return true;
}

void BuildWorker::Cancel() {
  if (thread_.joinable()) cancel_->Request();
}

void BuildWorker::Stop() {
  if (!thread_.joinable()) return;
  cancel_->Request();
  thread_.join();
}

void BuildWorker::Finish(uint64_t generation) {
  // A notice of a build that Stop has already joined is stale.
  if (generation != generation_ || !thread_.joinable()) return;
  thread_.join();
  if (finished_) finished_(outcome_);
}

}  // namespace qlx
