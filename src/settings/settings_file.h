// The settings file: the dialog's values as attributes of one "Setting" element, stored as
// UTF-16LE with a byte-order mark. Shared by the dialog and the command-line builder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/build_options.h"

namespace qlx {

// Loads `path` into `values`. False (values untouched) when the file is missing, empty,
// unreadable, does not parse or has no "Setting" root; true replaces every field.
bool LoadSettings(const std::string& path, SettingsValues& values);
// Writes FF FE and the document text as UTF-16LE. False when the file cannot be written.
bool SaveSettings(const std::string& path, const SettingsValues& values);

// "$XDG_CONFIG_HOME/QlxBuilder/QlxBuilder.cfg" (default ~/.config/QlxBuilder/QlxBuilder.cfg).
// SaveSettings creates the folder when it saves to this path.
[[nodiscard]] std::string DefaultSettingsPath();

// How a check box shows a stored value: 1 and 2 as checked (gives 1), 0 and every other
// number as cleared (gives 0). Read back, a check box gives the shown state.
[[nodiscard]] int32_t ShownCheckState(int32_t stored);

// The dialog's read-back of a block size box: after leading blanks the text must begin with a
// decimal number, read up to the first character that is not a digit; the number is stored in
// `value` (saturated at 2^32-1) before its range is checked. Returns the empty text when the
// number lies in [low, high], else the message to show: "Enter a positive integer." (no
// number; `value` unchanged) or "Enter an integer between <low> and <high>.".
[[nodiscard]] std::string ReadBlockSize(std::u16string_view text, uint32_t low, uint32_t high,
                                        uint32_t& value);

// The field a failed start check is about, for a front end that shows it.
enum class StartField { None, Source, Target };
struct StartCheck {
  std::string message;  // empty when the build may start
  StartField field = StartField::None;
};

// Start's own checks, after the read-back of the fields, in their order: a source unless
// only the data archive is built ("Please select a input file"), then a target ("Please
// select a output file").
[[nodiscard]] StartCheck CheckStart(const SettingsValues& values);

}  // namespace qlx
