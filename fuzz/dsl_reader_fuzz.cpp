// Fuzz target of the DSL reader (format 123). The first byte picks the options; the rest is
// the source, loaded from a file and every content made again through the store's producer.
// Each load is held to properties any input keeps: every content is one <div> per line with
// balanced HTML, no tag of DSL's table is left in it, and every produced content has the
// size the load gave it. For inputs without the marks that make text literal or rewrite it
// ("\", "~", "{", "}", NUL, bytes above 0x7F), the keys are compared with a plain model of
// the cards: lines, the header, headword lines and the two keys of an optional part.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf.h"
#include "converted_fuzz_support.h"
#include "format/content_producer.h"
#include "fuzz_support.h"
#include "sources/html_text.h"
#include "sources/source_formats.h"
#include "sources/source_loader.h"

namespace qlx::fuzz {
namespace {

bool NeverStop(const ConvertProgress&) { return false; }

// The tag names of DSL's table, as they would stand in a content had they not been read.
constexpr std::string_view kTagForms[] = {
    "[b]",     "[/b]",   "[i]",    "[/i]",   "[u]",    "[/u]",   "[c]",     "[/c]",
    "[sup]",   "[/sup]", "[sub]",  "[/sub]", "[ex]",   "[/ex]",  "[com]",   "[/com]",
    "[trn]",   "[/trn]", "[p]",    "[/p]",   "[t]",    "[/t]",   "[*]",     "[/*]",
    "[']",     "[/']",   "[m]",    "[m1]",   "[/m]",   "[lang]", "[/lang]", "[!trs]",
    "[/!trs]", "[ref]",  "[/ref]", "[url]",  "[/url]", "[s]",    "[/s]",    "[br]",
};

// Void elements: no end tag.
bool IsVoid(std::string_view name) { return name == "br" || name == "img"; }

// True when `html` is a sequence of CR LF separated lines, each one <div ...>...</div>, whose
// tags nest properly; `text` gets the text outside the tags.
bool BalancedDivs(std::string_view html, std::string& text) {
  text.clear();
  if (html.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t end = html.find("\r\n", start);
    const std::string_view line = html.substr(start, end - start);
    if (!line.starts_with("<div") || !line.ends_with("</div>")) return false;
    std::vector<std::string_view> open;
    size_t i = 0;
    while (i < line.size()) {
      if (line[i] != '<') {
        text.push_back(line[i++]);
        continue;
      }
      const size_t close = line.find('>', i);
      if (close == std::string_view::npos) return false;
      std::string_view tag = line.substr(i + 1, close - i - 1);
      i = close + 1;
      const bool closing = tag.starts_with('/');
      if (closing) tag.remove_prefix(1);
      const std::string_view name = tag.substr(0, tag.find(' '));
      if (closing) {
        if (open.empty() || open.back() != name) return false;
        open.pop_back();
      } else if (!IsVoid(name)) {
        open.push_back(name);
      }
      if (open.empty() && i < line.size()) return false;  // the div closed early
    }
    if (!open.empty()) return false;
    if (end == std::string_view::npos) return true;
    start = end + 2;
  }
}

// The keys a plain reading of the cards gives, for inputs without "\", "~", "{", "}", NUL or
// bytes above 0x7F: one vector per card that keeps a headword.
std::vector<std::vector<std::string>> ModelKeys(std::string_view text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  std::vector<std::vector<std::string>> cards;
  bool started = false, headwordsOpen = false;
  for (const std::string& line : lines) {
    const bool empty = line.find_first_not_of(" \t") == std::string::npos;
    const bool body = !empty && (line[0] == ' ' || line[0] == '\t');
    if (empty) {
      headwordsOpen = false;
      continue;
    }
    if (body) {
      headwordsOpen = false;
      continue;
    }
    if (!started && line[0] == '#') continue;
    if (!headwordsOpen) cards.emplace_back();
    started = headwordsOpen = true;
    std::string with, without;
    int depth = 0;
    for (const char c : line) {
      if (c == '(') {
        ++depth;
      } else if (c == ')' && depth > 0) {
        --depth;
      } else {
        with.push_back(c);
        if (depth == 0) without.push_back(c);
      }
    }
    for (const std::string& key : {with, without}) {
      const std::string normal = NormaliseHeadword(key);
      std::vector<std::string>& card = cards.back();
      if (!normal.empty() && std::find(card.begin(), card.end(), normal) == card.end())
        card.push_back(normal);
    }
  }
  std::erase_if(cards, [](const auto& card) { return card.empty(); });
  return cards;
}

bool IsPlainInput(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    return c == '\\' || c == '~' || c == '{' || c == '}' || c == '\0' ||
           static_cast<unsigned char>(c) >= 0x80;
  });
}

template <class C>
void LoadAndCheck(const std::string& path, std::string_view text, bool link, bool wide) {
  BuildJob_T<C> job;
  job.sourcePath = path;
  job.sourceFormat = kFormatDsl;
  job.codePage = sizeof(C) == 2 ? kCodePageUtf16 : 65001;
  job.linkAlternates = link;
  ConvertProgress progress;
  const SourceLoadResult result = LoadDictSource(job, progress, ProgressCallbackFn(NeverStop));
  if (text.empty() && !wide) {
    QLX_FUZZ_CHECK(result == SourceLoadResult::SourceError);
    QLX_FUZZ_CHECK(job.loadMessage == "The source file " + path + " is empty");
    return;
  }
  if (result != SourceLoadResult::Ok) {
    QLX_FUZZ_CHECK(result == SourceLoadResult::SourceError && !job.loadMessage.empty());
    QLX_FUZZ_CHECK(job.loadMessage.find(path) != std::string::npos);
    return;
  }
  std::vector<uint8_t> stored;
  std::string visible;
  std::vector<std::string> keys;
  for (const ZDBRecord_T<C>& entry : job.store.entries) {
    keys.push_back(Utf8Of<C>(entry.key));
    stored.clear();
    QLX_FUZZ_CHECK(job.store.producer->Produce(entry, stored));
    QLX_FUZZ_CHECK(stored.size() == entry.contentSize);
    const std::string html = StoredHtml<C>(stored);
    if (html.starts_with("<a href=\"entry://")) continue;  // a linked alternate
    QLX_FUZZ_CHECK(BalancedDivs(html, visible));
    if (IsPlainInput(text)) {
      for (const std::string_view form : kTagForms)
        QLX_FUZZ_CHECK(visible.find(form) == std::string::npos);
    }
  }
  if (!IsPlainInput(text)) return;
  std::vector<std::string> expected;
  for (const auto& card : ModelKeys(text))
    expected.insert(expected.end(), card.begin(), card.end());
  QLX_FUZZ_CHECK(keys == expected);
}

}  // namespace
}  // namespace qlx::fuzz

// Option byte: bit 0 the UTF-16 twin, bit 1 linked alternates, bit 2 the source written as
// UTF-16LE (each byte one unit, behind FF FE) instead of as its bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx::fuzz;
  Input input(data, size);
  const uint8_t bits = input.Byte();
  const std::span<const uint8_t> body = input.Rest();
  const bool wide = (bits & 4) != 0;
  std::vector<uint8_t> bytes(body.begin(), body.end());
  if (wide) {
    bytes = Widen(body);
    bytes.insert(bytes.begin(), {0xFF, 0xFE});
  }
  const ScratchFile file(bytes);
  if (!file.ok()) return 0;
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if ((bits & 1) != 0) {
    LoadAndCheck<char16_t>(file.path(), text, (bits & 2) != 0, wide);
  } else {
    LoadAndCheck<char>(file.path(), text, (bits & 2) != 0, wide);
  }
  return 0;
}
