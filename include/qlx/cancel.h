// The stop request of a long call (a build). The caller owns the token and raises it; the
// library only reads it at its progress points, so a request made at any time before or
// during the call holds until the call returns.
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
