// The terminal reporter: the log on standard output, messages and the progress bar on
// standard error. The bar is erased before each log write and redrawn at the next report.
#include "terminal_reporter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace qlx::cli {
namespace {

size_t TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
std::string_view CutUtf8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

TerminalReporter::TerminalReporter(bool quiet, bool showProgress)
    : quiet_(quiet), showProgress_(showProgress), stdoutIsTerminal_(isatty(STDOUT_FILENO) == 1) {}

void TerminalReporter::Log(std::string_view text) {
  std::lock_guard lock(mutex_);
  // The bar's label: the last line that has any text.
  std::string_view rest = text;
  for (;;) {
    const size_t end = rest.find_first_of("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (!line.empty()) label_ = line;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  WriteLog(text);
}

void TerminalReporter::WriteLog(std::string_view text) {
  if (quiet_) return;
  ClearBar();
  std::string out;
  out.reserve(text.size() + 1);
  for (const char c : text) {
    if (pendingCr_) {
      pendingCr_ = false;
      if (c != '\n') out += '\r';  // a CR of its own stays as it is
    }
    if (c == '\r') {
      pendingCr_ = true;  // may be the first half of a CR LF split across two texts
      continue;
    }
    out += c;
  }
  if (out.empty()) return;
  std::fwrite(out.data(), 1, out.size(), stdout);
  atLineStart_ = out.back() == '\n';
  if (out.find('\n') != std::string::npos) std::fflush(stdout);
}

void TerminalReporter::Progress(uint32_t percent) {
  std::lock_guard lock(mutex_);
  if (!showProgress_) return;
  // On a shared terminal the bar would overwrite a log line that is not finished yet.
  if (!atLineStart_ && stdoutIsTerminal_ && !quiet_) return;
  if (barVisible_ && percent == lastPercent_) return;
  DrawBar(percent);
}

void TerminalReporter::DrawBar(uint32_t percent) {
  percent = std::min<uint32_t>(percent, 100);
  const std::string_view label = CutUtf8(label_, 36);
  const size_t columns = TerminalColumns();
  const size_t room = columns > label.size() + 10 ? columns - label.size() - 10 : 0;
  const size_t width = std::clamp<size_t>(room, 10, 50);
  const size_t filled = width * percent / 100;
  std::string line = "\r";
  line.append(label);
  if (!label.empty()) line += ' ';
  line += '[';
  line.append(filled, '#');
  line.append(width - filled, '.');
  line += "] " + std::to_string(percent) + "%\033[K";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  barVisible_ = true;
  lastPercent_ = percent;
}

void TerminalReporter::ClearBar() {
  if (!barVisible_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  barVisible_ = false;
}

void TerminalReporter::Notice(std::string_view text) {
  std::lock_guard lock(mutex_);
  ClearBar();
  if (!atLineStart_ && !quiet_) {
    std::fflush(stdout);
    if (stdoutIsTerminal_) std::fputc('\n', stderr);
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void TerminalReporter::Finish() {
  std::lock_guard lock(mutex_);
  ClearBar();
  if (quiet_) return;
  if (pendingCr_ || !atLineStart_) {
    pendingCr_ = false;
    std::fputc('\n', stdout);
    atLineStart_ = true;
  }
  std::fflush(stdout);
}

}  // namespace qlx::cli
