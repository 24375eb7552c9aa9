// qlxinfo: shows, verifies, lists, looks up, unpacks and extracts dictionary files and data
// archives.
#include <getopt.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "check_report.h"
#include "qlxinfo_show.h"
#include "qlxinfo_unpack.h"

#ifndef QLX_VERSION
#define QLX_VERSION "0.0.0"
#endif

namespace qlx::info {
namespace {

// One command per run; Summary is the default and also the mark by which SetCommand tells that no
// other command has been chosen yet.
enum class Command { Summary, Verify, Check, List, Lookup, Prefix, Unpack, Extract };

// Filled by Parse and read by Run; `argument` is used only by Lookup, Prefix, Unpack and Extract,
// and `threads` stays 0 unless --threads is given.
struct Options {
  Command command = Command::Summary;
  std::string argument;  // the word, prefix or folder of the command
  bool json = false;
  bool force = false;
  unsigned threads = 0;
  std::vector<std::string> files;
};

// Long-only options get codes from 256 up, above any single byte getopt_long returns for a short
// option, so they cannot clash with 'h', ':' or '?'.
enum : int {
  kOptJson = 256,
  kOptVerify,
  kOptCheck,
  kOptList,
  kOptLookup,
  kOptPrefix,
  kOptUnpack,
  kOptExtract,
  kOptForce,
  kOptThreads,
  kOptVersion
};

// getopt_long stops at the entry whose name is null; each entry's last field is the code returned
// for that option.
constexpr option kLongOptions[] = {
    {"json", no_argument, nullptr, kOptJson},
    {"verify", no_argument, nullptr, kOptVerify},
    {"check", no_argument, nullptr, kOptCheck},
    {"list", no_argument, nullptr, kOptList},
    {"lookup", required_argument, nullptr, kOptLookup},
    {"prefix", required_argument, nullptr, kOptPrefix},
    {"unpack", required_argument, nullptr, kOptUnpack},
    {"extract", required_argument, nullptr, kOptExtract},
    {"force", no_argument, nullptr, kOptForce},
    {"threads", required_argument, nullptr, kOptThreads},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kOptVersion},
    {nullptr, 0, nullptr, 0},
};

constexpr const char* kHelp =
    "Usage: qlxinfo [OPTION]... FILE...\n"
    "Show, check and read back dictionary files (.qlx) and data archives (.qld).\n"
    "\n"
    "With no command, print a summary of each FILE (its deflate level: maximum for\n"
    "qlxbuild --compression standard or smallest, fast for --compression fast).\n"
    "      --json            print the summaries, or the --check report, as JSON\n"
    "      --verify          check every checksum, size, offset and block of each FILE\n"
    "      --check           check what dictionary FILE says, with FILE.qld beside it\n"
    "                        when there is one: broken entry links and missing media\n"
    "                        (errors); unused archive files, unbalanced HTML, empty\n"
    "                        contents and repeated entries (warnings)\n"
    "      --list            print the keys of FILE in file order, one a line\n"
    "      --lookup WORD     print every entry of FILE whose key matches WORD\n"
    "      --prefix TEXT     print the keys of FILE that begin with TEXT\n"
    "      --unpack DIR      write dictionary FILE as an editable project in DIR\n"
    "      --extract DIR     write the files of data archive FILE under DIR\n"
    "      --force           overwrite existing files when unpacking or extracting\n"
    "      --threads N       threads for --verify and --check (default: one per core)\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 for a damaged file, a word not found or a failed\n"
    "write, 2 for a usage error. With --check: 0 for warnings only, 1 when there is an\n"
    "error, 2 for a file that cannot be read or is damaged, or a usage error.\n";

// Any second command fails, even a repeat such as "--list --list", because the command is no
// longer Summary; on failure the first command and its argument stay as they were.
bool SetCommand(Options& options, Command command, const char* argument, std::string& error) {
  if (options.command != Command::Summary) {
    error = "only one of --verify, --check, --list, --lookup, --prefix, --unpack, --extract";
    return false;
  }
  options.command = command;
  if (argument) options.argument = argument;
  return true;
}

// 0 to go on, else the exit status.
int Parse(int argc, char** argv, Options& options) {
  // opterr = 0 keeps getopt_long from printing its own messages, and optind = 1 restarts the scan
  // from argv[1].
  opterr = 0;
  optind = 1;
  std::string error;
  // The leading ':' in the short option string makes getopt_long return ':' for a missing argument
  // instead of '?', so the two errors get separate messages; the loop ends at the first error.
  for (int c; error.empty() && (c = getopt_long(argc, argv, ":h", kLongOptions, nullptr)) != -1;) {
    switch (c) {
      case kOptJson: options.json = true; break;
      case kOptVerify: SetCommand(options, Command::Verify, nullptr, error); break;
      case kOptCheck: SetCommand(options, Command::Check, nullptr, error); break;
      case kOptList: SetCommand(options, Command::List, nullptr, error); break;
      case kOptLookup: SetCommand(options, Command::Lookup, optarg, error); break;
      case kOptPrefix: SetCommand(options, Command::Prefix, optarg, error); break;
      case kOptUnpack: SetCommand(options, Command::Unpack, optarg, error); break;
      case kOptExtract: SetCommand(options, Command::Extract, optarg, error); break;
      case kOptForce: options.force = true; break;
      case kOptThreads: {
        char* end = nullptr;
        // Base 10 with the whole text consumed: "8" gives 8, while "8x" leaves end at 'x', and "0"
        // or "2000" fall outside 1..1024, so all three are usage errors.
        const long n = std::strtol(optarg, &end, 10);
        if (*optarg == '\0' || *end != '\0' || n < 1 || n > 1024)
          error = "invalid thread count '" + std::string(optarg) + "'";
        else
          options.threads = static_cast<unsigned>(n);
        break;
      }
      // Help and version return -1 at once, skipping the file checks; main turns that into exit
      // status 0.
      case 'h': std::fputs(kHelp, stdout); return -1;
      case kOptVersion: std::printf("qlxinfo %s\n", QLX_VERSION); return -1;
      // getopt_long has already moved optind past the option that lacked its argument, so
      // argv[optind - 1] is that option's word.
      case ':': error = "option '" + std::string(argv[optind - 1]) + "' needs an argument"; break;
      default: error = "unknown option '" + std::string(argv[optind - 1]) + "'"; break;
    }
  }
  if (error.empty()) {
    // The operands left after option scanning become the files; with GNU getopt_long they may come
    // before or after the options.
    for (int i = optind; i < argc; ++i) options.files.emplace_back(argv[i]);
    // Only the summary and --verify go over several files; every other command reads files[0]
    // alone.
    const bool single = options.command != Command::Summary && options.command != Command::Verify;
    if (options.files.empty())
      error = "no file given";
    else if (single && options.files.size() > 1)
      error = "this command takes one file";
    else if (options.json && options.command != Command::Summary &&
             options.command != Command::Check)
      error = "--json goes with the summary and --check only";
  }
  // 0 means go on; any failing check gives kExitUsage, which is positive.
  if (error.empty()) return 0;
  PrintError(error);
  std::fputs("Try 'qlxinfo --help' for more information.\n", stderr);
  return kExitUsage;
}

int Run(const Options& o) {
  // Parse has already made sure that files holds at least one name and exactly one for the
  // single-file commands, so files[0] exists here.
  switch (o.command) {
    case Command::Summary: return ShowSummaries(o.files, o.json);
    case Command::Verify: return VerifyFiles(o.files, o.threads);
    case Command::Check: return cli::RunCheck(o.files[0], o.json, "qlxinfo", o.threads);
    case Command::List: return ListKeys(o.files[0]);
    case Command::Lookup: return LookupWord(o.files[0], o.argument);
    case Command::Prefix: return ListPrefix(o.files[0], o.argument);
    case Command::Unpack: return UnpackDictionary(o.argument, o.files[0], o.force);
    case Command::Extract: return ExtractArchive(o.argument, o.files[0], o.force);
  }
  // Reached only when `command` holds a value outside the enumeration.
  return kExitUsage;
}

}  // namespace
}  // namespace qlx::info

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);  // "qlxinfo --list x | head" ends with a failed write, not a signal
  qlx::info::Options options;
  const int parsed = qlx::info::Parse(argc, argv, options);
  // A negative result means help or the version was printed, and a positive one is the usage
  // error's status.
  if (parsed < 0) return qlx::info::kExitOk;
  if (parsed > 0) return parsed;
  return qlx::info::Run(options);
}
