// The application: where the settings come from, and the main dialog shown modally.
#pragma once

#include <QStringList>
#include <memory>
#include <string>

#include "gui/convert_dialog.h"
#include "gui/preview_window.h"
#include "gui/user_prompts.h"

namespace qlx {

// Dialog options from the program's arguments as QApplication leaves them (its own options,
// such as -platform, already taken out). The first argument after the program name names a
// settings file, used as given (relative to the current folder) and built at once; further
// arguments are ignored. Without one, the default settings file is used.
[[nodiscard]] DialogOptions StartOptions(const QStringList& arguments);

// The option that opens the preview alone: `--preview FILE.qlx [WORD]`.
inline constexpr char kPreviewOption[] = "--preview";

// True when the arguments ask for the preview alone.
[[nodiscard]] bool AsksForPreview(const QStringList& arguments);

// The preview of the arguments' FILE with WORD found, or null when the arguments name no file
// (`usage` is set) or the file cannot be read (its message shown through `prompts`).
[[nodiscard]] std::unique_ptr<CPreviewWindow> PreviewFromArguments(const QStringList& arguments,
                                                                   UserPrompts& prompts,
                                                                   QString& usage);

class CQlxConvertApp {
 public:
  // Shows the main dialog until the user quits, or with kPreviewOption the preview until it
  // is closed; returns the exit status (1: the file could not be read, 2: no file named).
  int Run(const QStringList& arguments);
};

}  // namespace qlx
