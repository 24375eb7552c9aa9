// qlxbuild: runs the dictionary build of the dialog from a settings file and the command line,
// with the log on standard output and an exit status for scripts.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "check_report.h"
#include "cli_options.h"
#include "qlx/builder.h"
#include "qlx/settings.h"
#include "terminal_reporter.h"

namespace qlx::cli {
namespace {

// Set by the first SIGINT or SIGTERM; a second one ends the program at once.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The stop request of the one build this process runs; the handler raises it.
CancelToken g_cancel;

extern "C" void OnInterrupt(int signal) {
  if (g_interrupted.exchange(true)) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  g_cancel.Request();
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);  // a closed standard output must not kill a build half-way
}

void PrintError(const std::string& text) { std::fprintf(stderr, "qlxbuild: %s\n", text.c_str()); }

// Starts a thread that cannot receive SIGINT or SIGTERM, so the handler always runs on the
// waiting main thread.
std::thread StartWorker(const Request& request, TerminalReporter& reporter, Outcome& outcome) {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  std::thread worker(
      [&request, &reporter, &outcome] { outcome = Build(request, &reporter, &g_cancel); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return worker;
}

int ExitStatusOf(const Outcome& outcome) {
  switch (outcome.verdict) {
    case BuildVerdict::Succeeded: return kExitSucceeded;
    case BuildVerdict::Interrupted: return kExitInterrupted;
    case BuildVerdict::Failed:
    case BuildVerdict::NoVerdict: break;
  }
  return kExitFailed;
}

// The check's report follows the log; a file the check cannot read fails the run like a
// build that failed.
int CheckBuiltDictionary(const std::string& targetPath) {
  std::fflush(stdout);
  switch (RunCheck(targetPath, false, "qlxbuild")) {
    case kCheckClean: return kExitSucceeded;
    default: return kExitFailed;
  }
}

int RunTerminalBuild(const Request& request, const CliOptions& options) {
  const bool showProgress = !options.quiet && !options.noProgress && isatty(STDERR_FILENO) == 1;
  TerminalReporter reporter(options.quiet, showProgress);
  InstallSignalHandlers();

  // The engine logs the interruption notice when it sees the stop request.
  Outcome outcome;
  std::thread worker = StartWorker(request, reporter, outcome);
  worker.join();
  reporter.Finish();

  // A signal that came after the build's last report still ends the run as interrupted.
  if (g_interrupted) return kExitInterrupted;
  const int status = ExitStatusOf(outcome);
  if (status != kExitSucceeded || !options.check || request.dataOnly) return status;
  return CheckBuiltDictionary(request.target);
}

int Main(int argc, char** argv) {
  CliOptions options;
  std::string error;
  switch (ParseCommandLine(argc, argv, options, error)) {
    case ParseOutcome::Help: std::fputs(HelpText().c_str(), stdout); return kExitSucceeded;
    case ParseOutcome::Version: std::fputs(VersionText().c_str(), stdout); return kExitSucceeded;
    case ParseOutcome::UsageError:
      PrintError(error);
      std::fputs("Try 'qlxbuild --help' for more information.\n", stderr);
      return kExitUsage;
    case ParseOutcome::Run: break;
  }

  SettingsValues values = TerminalDefaults();
  // An empty format text stands for "not named": a settings file that stores none leaves
  // it empty, and the source's name then chooses.
  values.sourceFormat.clear();
  if (!options.settingsPath.empty()) {
    // As the dialog does: a file that cannot be used leaves the dialog's initial values.
    values = SettingsValues{};
    values.sourceFormat.clear();
    if (!LoadSettings(options.settingsPath, values)) {
      PrintError("cannot load settings file '" + options.settingsPath +
                 "'; starting from the dialog's initial values");
    }
  }
  ApplyOptions(options, values);
  ChooseFormatByName(options, values);

  uint32_t indexK = 0, recordK = 0;
  if (const std::string message = ReadBack(options, values, indexK, recordK); !message.empty()) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return kExitUsage;
  }
  if (options.saveSettings) {
    if (!SaveSettings(*options.saveSettings, values)) {
      PrintError("cannot write settings file '" + *options.saveSettings + "'");
      return kExitFailed;
    }
    if (values.inputFile.empty() && values.dataDir.empty()) return kExitSucceeded;
  }
  if (const StartCheck check = CheckStart(values); !check.message.empty()) {
    std::fprintf(stderr, "%s\n", check.message.c_str());
    return kExitUsage;
  }
  if (const std::string message = CheckFormatEncoding(values); !message.empty()) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return kExitUsage;
  }
  Request request = RequestOf(values, static_cast<SourceFormat>(FormatCode(values)),
                              static_cast<Encoding>(EncodingCode(values)), options.threads);
  UseTypedPaths(options, request);
  request.compression = options.compression;
  request.alternates = options.linkAlternates ? Alternates::Link : Alternates::Copy;
  return RunTerminalBuild(request, options);
}

}  // namespace
}  // namespace qlx::cli

int main(int argc, char** argv) { return qlx::cli::Main(argc, argv); }
