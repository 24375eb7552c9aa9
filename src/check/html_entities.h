// Character references in HTML text: "&amp;", "&#35;", "&#x23;" and the rest of HTML's named
// set, decoded the way HTML decodes them inside an attribute value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qlx {

struct NamedReference {
  const char* name;   // without the "&"; with its ";" unless it is a legacy form
  const char* value;  // UTF-8
};

// Sorted by name in byte order.
extern const NamedReference kNamedReferences[];
extern const size_t kNamedReferenceCount;

// Decodes the character references of an attribute value (UTF-8). A named reference is the
// longest name of the set that follows the "&"; one matched without its ";" stays as written
// when the next character is "=" or a letter or digit, as in an attribute. A numeric reference
// of 0, of a surrogate or past U+10FFFF gives U+FFFD; 0x80 to 0x9F give the windows-1252
// characters of those bytes. A "&" that starts no reference stays.
[[nodiscard]] std::string DecodeCharacterReferences(std::string_view text);

}  // namespace qlx
