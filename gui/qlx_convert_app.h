// The application: where the settings come from, and the main dialog shown modally.
#pragma once

#include <QStringList>
#include <string>

#include "gui/convert_dialog.h"

namespace qlx {

// Dialog options from the program's arguments as QApplication leaves them (its own options,
// such as -platform, already taken out). The first argument after the program name names a
// settings file, used as given (relative to the current folder) and built at once; further
// arguments are ignored. Without one, the default settings file is used.
[[nodiscard]] DialogOptions StartOptions(const QStringList& arguments);

class CQlxConvertApp {
 public:
  // Shows the main dialog until the user quits; returns the exit status.
  int Run(const QStringList& arguments);
};

}  // namespace qlx
