// Definitions of the process-wide build flags.
#include "common/cancel.h"

namespace qlx {

std::atomic<bool> CancelRequested{false};
std::atomic<bool> BuildRunning{false};

}  // namespace qlx
