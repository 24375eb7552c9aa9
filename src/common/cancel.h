// The process-wide flags of the one build that may run at a time. The front end raises
// CancelRequested; the build's stages see it through the progress callback.
#pragma once

#include <atomic>

namespace qlx {

extern std::atomic<bool> CancelRequested;  // the user asked the running build to stop
extern std::atomic<bool> BuildRunning;     // a build is running

}  // namespace qlx
