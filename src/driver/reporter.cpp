// Log, progress bar and timing helpers shared by every stage of a build, and the progress
// callback that reaches the bar and the stop request.
#include "driver/reporter.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace qlx {

// Reads the request before taking the lock, so a build that is not stopping never locks; the flag
// is set under the lock, so of several threads that see the request together only one logs the
// notice.
bool EngineReporter::CheckCancel() {
  if (cancel_ == nullptr || !cancel_->Requested()) return false;
  std::lock_guard lock(mutex_);
  if (!noticeLogged_) {
    noticeLogged_ = true;
    inner_.AppendLog("\r\nInterupting conversion, please wait...\r\n");
  }
  return true;
}

void EngineReporter::AppendLog(std::string_view text) {
  CheckCancel();
  {
    std::lock_guard lock(mutex_);
    // Splits the text at each CR or LF and keeps the last non-empty piece: "a\r\nb\r\n" yields
    // "a", then an empty piece between CR and LF, then "b", so lastLine_ becomes "b". Text with no
    // line end also replaces it.
    for (size_t start = 0; start < text.size();) {
      const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
      if (end > start) lastLine_ = text.substr(start, end - start);
      start = end + 1;
    }
  }
  // Passed on outside the lock; the notice goes straight to inner_, so it never becomes lastLine_.
  inner_.AppendLog(text);
}

std::string EngineReporter::LastLine() const {
  std::lock_guard lock(mutex_);
  return lastLine_;
}

void EngineReporter::SetProgress(uint32_t percent) {
  CheckCancel();
  inner_.SetProgress(percent);
}

void EngineReporter::ShowMessage(std::string_view text) { inner_.ShowMessage(text); }

void AppendLog(BuildReporter& reporter, std::string_view text) { reporter.AppendLog(text); }

// vsnprintf consumes a va_list, so the length is measured with a copy and the original is kept for
// the real write.
std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    // One extra byte for the terminator vsnprintf writes, trimmed afterwards; an empty format or a
    // formatting error leaves the text empty.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return text;
}

namespace {
void LogSizes(const char* format, uint64_t original, uint64_t compressed, BuildReporter& reporter) {
  AppendLog(reporter, FormatText(format, static_cast<long long>(original / 1024),
                                 static_cast<long long>(compressed / 1024),
                                 static_cast<int>(Percent(compressed, original))));
}
}  // namespace

void LogIndexSizes(const ConvertProgress& progress, BuildReporter& reporter) {
  LogSizes("Original index size = %lldKB, compressed size = %lldKB, compression ratio = %d%%\r\n",
           progress.originalSize, progress.compressedSize, reporter);
}

void LogTextSizes(const ConvertProgress& progress, BuildReporter& reporter) {
  LogSizes("Original text size = %lldKB, compressed size = %lldKB, compression ratio = %d%%\r\n",
           progress.originalSize, progress.compressedSize, reporter);
}

void LogOutputSizes(uint64_t inputSize, uint64_t outputSize, size_t entryCount,
                    BuildReporter& reporter) {
  LogSizes(
      "Original data file size = %lldKB, Converted file size = %lldKB, "
      "compression ratio = %d%%\r\n",
      inputSize, outputSize, reporter);
  AppendLog(reporter, FormatText("Number of entries: %d\r\n", static_cast<int>(entryCount)));
}

ProgressCallbackFn MakeProgressCallback(BuildReporter& reporter, const CancelToken* cancel) {
  // The callback's true result asks the build to stop.
  return [&reporter, cancel](const ConvertProgress& progress) {
    // Clamped so that a position past the total still shows a full bar rather than more than 100.
    reporter.SetProgress(std::min<uint32_t>(Percent(progress.position, progress.total), 100));
    return cancel != nullptr && cancel->Requested();
  };
}

uint32_t TickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // Truncated to 32 bits, so the counter wraps about every 49.7 days.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Example: start 4294967000 and end 704 give a difference of 1000, plus 1 makes 1001, which is
// logged as 1 second.
void LogElapsed(uint32_t startTicks, uint32_t endTicks, BuildReporter& reporter) {
  // Unsigned 32-bit tick arithmetic: a counter that wrapped between the readings still
  // gives the right difference.
  const uint32_t seconds = (endTicks - startTicks + 1u) / 1000u;
  AppendLog(reporter,
            FormatText("Time used for this section: %d seconds\r\n", static_cast<int>(seconds)));
}

}  // namespace qlx
