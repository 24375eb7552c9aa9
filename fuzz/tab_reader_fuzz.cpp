// Fuzz target of the tab-separated text reader. The first byte picks the options (bit 0
// UTF-16, bit 1 linked alternates, bit 2 letter case, bit 3 stripped keys); the rest is the
// source. The load is checked against a plain model of the format: the entries in source
// order with their keys, and each content as the store's producer makes it again.
#include <string>
#include <string_view>
#include <vector>

#include "common/utf.h"
#include "converted_fuzz_support.h"
#include "format/content_producer.h"
#include "fuzz_support.h"
#include "sources/source_formats.h"
#include "sources/source_loader.h"
#include "text/sort_key.h"

namespace qlx::fuzz {
namespace {

// One entry the load must give, in source order. The key is UTF-8 after scrubbing and blank
// normalising, whichever twin is loaded.
struct ModelEntry {
  std::string key;
  std::string content;  // HTML, without CR LF and NUL
};

// What a whole source must give. Parsing stops at the first bad line, so `entries` then holds only
// the lines before it, and LoadAndCheck then compares just the error.
struct Model {
  std::vector<ModelEntry> entries;
  size_t badLine = 0;  // the first line without TAB, from 1; 0 when none
};

// Drops every NUL byte. Normalised and Html both start here, so no NUL reaches a key or a content.
std::string WithoutNul(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (c != '\0') out.push_back(c);
  return out;
}

// Blank runs made one blank, ends trimmed, after NULs are gone.
std::string Normalised(std::string_view text) {
  std::string out;
  for (const char c : WithoutNul(text)) {
    // A blank at the start or after another blank is dropped, so " a\t\tb " gives "a b " and the
    // trailing blank is then cut.
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out.push_back(blank ? ' ' : c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Made by appending the pieces: g++ 12 -O3 warns falsely on std::string::replace here
// (-Wrestrict, GCC bug 105651).
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  // Each search resumes after the last match, so replaced text is never scanned again. For
  // example, "\r\r\n" with "\r\n" to "\n" gives "\r\n".
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  return out.append(text.substr(start));
}

std::string Html(std::string_view text) {
  // CR LF, then any lone CR, become LF. For example, "a\r\r\nb" gives "a\r\nb" and then "a\n\nb".
  std::string t = ReplaceAll(ReplaceAll(WithoutNul(text), "\r\n", "\n"), "\r", "\n");
  // Only leading LFs go; leading blanks and tabs stay. A text made only of LFs has no other
  // character, so it is erased whole.
  t.erase(0, t.find_first_not_of('\n') == std::string::npos ? t.size() : t.find_first_not_of('\n'));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n')) t.pop_back();
  // Every LF left becomes CR LF; Stored then appends one more CR LF for the end of the content.
  return ReplaceAll(t, "\n", "\r\n");
}

// A double quote is escaped only for the href attribute. In the link text it stays as it is.
std::string Escaped(std::string_view text, bool attribute) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"' && attribute)
      out += "&quot;";
    else
      out.push_back(c);
  }
  return out;
}

// The head splits at '|' into words. "\|" and "\\" give a literal '|' or backslash, and any other
// backslash is kept. For example, "a\|b|c" gives "a|b" and "c".
void AddArticle(std::string_view head, std::string_view body, bool link, Model& model) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\\' && i + 1 < head.size() && (head[i + 1] == '\\' || head[i + 1] == '|'))
      words.back().push_back(head[++i]);
    else if (head[i] == '|')
      words.emplace_back();
    else
      words.back().push_back(head[i]);
  }
  std::string unescaped;
  for (size_t i = 0; i < body.size(); ++i) {
    const char next = i + 1 < body.size() ? body[i + 1] : '\0';
    if (body[i] == '\\' && (next == 'n' || next == 't' || next == '\\')) {
      unescaped.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : '\\');
      ++i;
    } else {
      unescaped.push_back(body[i]);
    }
  }
  std::string scrubbed;
  (void)ScrubUtf8(unescaped, scrubbed);
  const std::string content = Html(scrubbed);
  std::vector<std::string> kept;
  for (const std::string& word : words) {
    (void)ScrubUtf8(word, scrubbed);
    const std::string key = Normalised(scrubbed);
    // Words that normalise to nothing, or repeat an earlier key, are dropped. So "a|| a |b" keeps
    // "a" and "b", and a head of only bars gives no entry.
    if (key.empty() || std::find(kept.begin(), kept.end(), key) != kept.end()) continue;
    kept.push_back(key);
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    const bool linked = i > 0 && link;
    model.entries.push_back({kept[i], linked ? "<a href=\"entry://" + Escaped(kept[0], true) +
                                                   "\">" + Escaped(kept[0], false) + "</a>"
                                             : content});
  }
}

Model ModelOf(std::string_view text, bool link) {
  Model model;
  // A leading UTF-8 byte-order mark is dropped. Lines split at LF, and one trailing CR is removed.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Empty lines are skipped but still counted, so badLine matches the line number the reader
    // reports.
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      model.badLine = number;
      return model;
    }
    // Only the first TAB splits the line; any later TAB belongs to the body.
    AddArticle(line.substr(0, tab), line.substr(tab + 1), link, model);
  }
  return model;
}

// The stored bytes of a content: its units, CR LF and the NUL unit.
template <class C>
std::vector<uint8_t> Stored(const std::string& html) {
  // For UTF-16, the text is converted from UTF-8 and written low byte first, and the NUL unit is
  // two zero bytes. For example, "a" gives 'a',0,'\r',0,'\n',0,0,0.
  const std::string text = html + "\r\n";
  std::vector<uint8_t> out;
  if constexpr (sizeof(C) == 1) {
    out.assign(text.begin(), text.end());
    out.push_back(0);
  } else {
    for (const char16_t u : Utf8ToUtf16(text)) {
      out.push_back(static_cast<uint8_t>(u & 0xFF));
      out.push_back(static_cast<uint8_t>(u >> 8));
    }
    out.insert(out.end(), {0, 0});
  }
  return out;
}

// The progress callback never asks to stop, so every load runs to its end.
bool NeverStop(const ConvertProgress&) { return false; }

template <class C>
void LoadAndCheck(const ScratchFile& file, std::string_view text, uint8_t bits) {
  BuildJob_T<C> job;
  job.sourcePath = file.path();
  job.sourceFormat = kFormatTab;
  // The 8-bit twin reads the file as UTF-8 (code page 65001).
  job.codePage = sizeof(C) == 2 ? kCodePageUtf16 : 65001;
  job.linkAlternates = (bits & 2) != 0;
  job.keyCaseSensitive = (bits & 4) != 0;
  job.stripKey = (bits & 8) != 0;
  ConvertProgress progress;
  const SourceLoadResult result = LoadDictSource(job, progress, ProgressCallbackFn(NeverStop));
  // One model, built from the raw bytes read as UTF-8, serves both twins. Wide keys are compared
  // through Utf8Of.
  const Model model = ModelOf(text, job.linkAlternates);
  // An empty file fails as a read before any line rule applies.
  if (text.empty()) {  // read failure, as for the family's formats
    QLX_FUZZ_CHECK(result == SourceLoadResult::ReadFailed);
    return;
  }
  if (model.badLine != 0) {
    QLX_FUZZ_CHECK(result == SourceLoadResult::SourceError);
    QLX_FUZZ_CHECK(job.loadMessage ==
                   "No TAB in line " + std::to_string(model.badLine) + " of " + file.path());
    return;
  }
  QLX_FUZZ_CHECK(result == SourceLoadResult::Ok);
  const auto& entries = job.store.entries;
  QLX_FUZZ_CHECK(entries.size() == model.entries.size());
  // Contents are not held. Each one is made again by the store's producer and must match Stored,
  // including the CR LF and the NUL unit.
  QLX_FUZZ_CHECK(job.store.producer != nullptr);
  std::vector<uint8_t> produced;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZDBRecord_T<C>& entry = entries[i];
    QLX_FUZZ_CHECK(Utf8Of<C>(entry.key) == model.entries[i].key);
    QLX_FUZZ_CHECK(entry.sortKey ==
                   MakeSortKey<C>(entry.key, job.codePage, !job.keyCaseSensitive, job.stripKey));
    produced.clear();
    QLX_FUZZ_CHECK(job.store.producer->Produce(entry, produced));
    QLX_FUZZ_CHECK(produced == Stored<C>(model.entries[i].content));
    QLX_FUZZ_CHECK(produced.size() == entry.contentSize);
  }
}

}  // namespace
}  // namespace qlx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx::fuzz;
  Input input(data, size);
  const uint8_t bits = input.Byte();
  const std::span<const uint8_t> body = input.Rest();
  const ScratchFile file(body);
  // The body goes to a scratch file for the reader to open. If that file cannot be made, the input
  // is skipped.
  if (!file.ok()) return 0;
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if ((bits & 1) != 0) {
    LoadAndCheck<char16_t>(file, text, bits);
  } else {
    LoadAndCheck<char>(file, text, bits);
  }
  return 0;
}
