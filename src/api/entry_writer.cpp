// The push form of a build from entries: the caller's pairs go through a short queue to a
// build that runs on a thread of its own and pulls them as from any EntrySource.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "qlx/builder.h"

namespace qlx {
namespace {

// Pairs queued ahead of the build. A few are enough to keep the build busy; more would only
// hold memory.
constexpr size_t kQueuedPairs = 64;

}  // namespace

struct EntryWriter::Impl final : EntrySource {
  // The build's side: waits for a pair or the end of the pairs.
  bool Next(std::string& key, std::string& content) override {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return !queue.empty() || ended; });
    if (queue.empty()) return false;
    key = std::move(queue.front().first);
    content = std::move(queue.front().second);
    queue.pop_front();
    changed.notify_all();
    return true;
  }

  bool Failed(std::string& message) const override {
    if (!abandoned) return false;
    message = "the entries were abandoned";
    return true;
  }

  // Ends the pairs (abandoned or not) and waits for the build.
  void End(bool abandon) {
    {
      const std::lock_guard lock(mutex);
      ended = true;
      abandoned = abandon;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<std::string, std::string>> queue;
  bool ended = false;      // no more pairs will come
  bool abandoned = false;  // they ended without Finish
  bool buildDone = false;  // the build has returned
  Outcome outcome;
  std::thread thread;
};

std::unique_ptr<EntryWriter> EntryWriter::Start(const Request& request, BuildObserver* observer,
                                                const CancelToken* cancel, Error& error) {
  error = Validate(request, true);
  if (error) return nullptr;
  auto impl = std::make_unique<Impl>();
  Impl* const state = impl.get();
  state->thread = std::thread([state, request, observer, cancel] {
    Outcome outcome = BuildEntries(request, *state, observer, cancel);
    const std::lock_guard lock(state->mutex);
    state->outcome = std::move(outcome);
    state->buildDone = true;
    state->changed.notify_all();
  });
  return std::unique_ptr<EntryWriter>(new EntryWriter(std::move(impl)));
}

EntryWriter::EntryWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EntryWriter::~EntryWriter() {
  if (impl_ != nullptr) impl_->End(true);
}

Error EntryWriter::Add(std::string_view key, std::string_view content) {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock,
                      [this] { return impl_->queue.size() < kQueuedPairs || impl_->buildDone; });
  if (impl_->buildDone || impl_->ended)
    return {ErrorCode::InvalidArgument, "the build has ended; Finish tells why"};
  impl_->queue.emplace_back(key, content);
  impl_->changed.notify_all();
  return {};
}

Outcome EntryWriter::Finish() {
  impl_->End(false);
  return impl_->outcome;
}

}  // namespace qlx
