// qlxbuild's command line: the options, the starting values (a settings file or the terminal
// defaults), and the dialog's checks before a build, turned into a build request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qlx/builder.h"
#include "qlx/settings.h"

namespace qlx::cli {

// Exit statuses of qlxbuild.
inline constexpr int kExitSucceeded = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// A value given on the command line for one row of the build options' table.
struct GivenValue {
  std::string text;  // Text, List and Number rows: as typed (a List row's name is checked)
  bool on = false;   // Check and Flag rows: the option itself (true) or its "no-" twin
};

// What the command line asked for; an unset optional leaves the starting value alone.
struct CliOptions {
  std::string settingsPath;                      // empty: no settings file
  std::vector<std::optional<GivenValue>> given;  // by row of BuildOptions(); the last one wins
  std::optional<std::string> saveSettings;
  unsigned threads = 0;  // 0: the number of cores
  Compression compression = Compression::Standard;
  bool linkAlternates = false;  // --alternates link
  bool quiet = false;
  bool noProgress = false;
  bool check = false;  // --check: the dictionary check after a build that succeeded
};

enum class ParseOutcome { Run, Help, Version, UsageError };

// Parses argv (UTF-8). On UsageError `error` holds the line to print.
[[nodiscard]] ParseOutcome ParseCommandLine(int argc, char** argv, CliOptions& options,
                                            std::string& error);

[[nodiscard]] std::string HelpText();
[[nodiscard]] std::string VersionText();

// The dialog's initial values with a terminal user's changes: UTF-8, empty title and
// description.
[[nodiscard]] SettingsValues TerminalDefaults();

// Writes the options given over `values` (texts as UTF-16; a description's lone LF line
// breaks become CR LF, as the dialog's description box gives them).
void ApplyOptions(const CliOptions& options, SettingsValues& values);

// The dialog's read-back of the two block sizes (index first). Returns the message of the
// first failing check, else the empty text with both sizes set. Check boxes are normalised
// to the state they show and the block sizes stored, as a read-back leaves the fields.
[[nodiscard]] std::string ReadBack(const CliOptions& options, SettingsValues& values,
                                   uint32_t& indexK, uint32_t& recordK);

// The codes of the items the two list texts select, for RequestOf; a text that names no
// item gives the list's initial item (Quolla(Compact HTML), GBK).
[[nodiscard]] int32_t FormatCode(const SettingsValues& values);
[[nodiscard]] int32_t EncodingCode(const SettingsValues& values);

// Paths typed on the command line go to the build byte for byte: a Linux file name need not
// be UTF-8, and one that is not would not survive the trip through the UTF-16 fields.
void UseTypedPaths(const CliOptions& options, Request& request);

// The format list's text when neither the options nor the settings file named a format
// (`values.sourceFormat` empty): the format the source's name chooses, else the initial one.
void ChooseFormatByName(const CliOptions& options, SettingsValues& values);

// The message of a format that cannot be built in the chosen encoding (the converted
// formats are UTF-8 or UTF-16 only); empty when they go together.
[[nodiscard]] std::string CheckFormatEncoding(const SettingsValues& values);

}  // namespace qlx::cli
