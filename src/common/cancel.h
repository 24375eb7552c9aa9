// The stop request of one build. The front end that starts a build owns its token and raises
// it; the engine only reads it at its progress reports, so a request made at any time before
// or during the build holds until the build ends.
#pragma once

#include <atomic>

namespace qlx {

class CancelToken {
 public:
  // A lock-free store: safe from a signal handler and from any thread.
  void Request() { requested_.store(true); }
  [[nodiscard]] bool Requested() const { return requested_.load(); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> requested_{false};
};

}  // namespace qlx
