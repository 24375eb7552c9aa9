// Fuzz target of the XDXF reader (format 124) and of StarDict's XDXF fields. The first byte
// picks the options; the rest is the source, loaded from a file and every content made again
// through the store's producer. Each load is held to properties any input keeps: it succeeds
// or fails naming the file; every content is balanced HTML made only of the elements the
// article rules write (no XDXF element is left in it), and has the size the load gave it. For
// inputs without attributes, entities, declarations or bytes above 0x7F, the keys are
// compared with a plain model of the articles' <k> and <opt> elements. The same body read as a
// StarDict field must give balanced HTML of those elements too.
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
#include "sources/xdxf_article.h"

namespace qlx::fuzz {
namespace {

// The elements the article rules write; br and img have no end tag.
constexpr std::string_view kWritten[] = {"div",  "b", "i",     "u",     "sub", "sup",
                                         "span", "a", "audio", "video", "br",  "img"};

bool IsVoid(std::string_view name) { return name == "br" || name == "img"; }

// True when the tags of `html` nest properly and are all written ones, and no "<" or ">"
// stands outside a tag.
bool BalancedWritten(std::string_view html) {
  std::vector<std::string_view> open;
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] == '>') return false;
    if (html[i] != '<') {
      ++i;
      continue;
    }
    const size_t close = html.find('>', i);
    if (close == std::string_view::npos) return false;
    std::string_view tag = html.substr(i + 1, close - i - 1);
    i = close + 1;
    const bool closing = tag.starts_with('/');
    if (closing) tag.remove_prefix(1);
    const std::string_view name = tag.substr(0, tag.find(' '));
    if (std::find(std::begin(kWritten), std::end(kWritten), name) == std::end(kWritten))
      return false;
    if (closing) {
      if (open.empty() || open.back() != name) return false;
      open.pop_back();
    } else if (!IsVoid(name)) {
      open.push_back(name);
    }
  }
  return open.empty();
}

// Inputs the plain model reads as the parser does: no attributes (no quotes), no entities,
// declarations, comments or CDATA ("&", "!", "?"), no NUL, CR or byte above 0x7F.
bool IsPlainInput(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    return c == '"' || c == '\'' || c == '&' || c == '!' || c == '?' || c == '\0' || c == '\r' ||
           static_cast<unsigned char>(c) >= 0x80;
  });
}

// The keys of a well-formed plain document: for each outermost <ar>, each <k> in it gives
// its text, and its text without its <opt> parts when it has one; repeats and empty keys
// are left out, and articles without keys too.
std::vector<std::string> ModelKeys(std::string_view text) {
  std::vector<std::string> keys, article;
  int depth = 0, arDepth = 0, kDepth = 0, optDepth = 0;
  bool hasOpt = false;
  std::string with, without;
  const auto add = [&article](const std::string& raw) {
    const std::string key = NormaliseHeadword(raw);
    if (!key.empty() && std::find(article.begin(), article.end(), key) == article.end())
      article.push_back(key);
  };
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '<') {
      const size_t end = std::min(text.find('<', i), text.size());
      if (kDepth != 0) {
        with.append(text.substr(i, end - i));
        if (optDepth == 0) without.append(text.substr(i, end - i));
      }
      i = end;
      continue;
    }
    const size_t close = text.find('>', i);
    std::string_view tag = text.substr(i + 1, close - i - 1);
    i = close + 1;
    const bool closing = tag.starts_with('/');
    const bool empty = tag.ends_with('/');
    if (closing) tag.remove_prefix(1);
    if (empty) tag.remove_suffix(1);
    const std::string_view name = tag.substr(0, tag.find_first_of(" \t\n"));
    if (!closing) {
      ++depth;
      if (arDepth == 0 && name == "ar" && depth > 1) {
        arDepth = depth;
        article.clear();
      } else if (arDepth != 0 && kDepth == 0 && name == "k") {
        kDepth = depth;
        with.clear();
        without.clear();
        hasOpt = false;
      } else if (kDepth != 0 && optDepth == 0 && name == "opt") {
        optDepth = depth;
        hasOpt = true;
      }
    }
    if (closing || empty) {
      if (depth == optDepth) optDepth = 0;
      if (depth == kDepth) {
        kDepth = 0;
        add(with);
        if (hasOpt) add(without);
      }
      if (depth == arDepth) {
        arDepth = 0;
        keys.insert(keys.end(), article.begin(), article.end());
      }
      --depth;
    }
  }
  return keys;
}

template <class C>
void LoadAndCheck(const std::string& path, std::string_view text, bool link) {
  ConvertedLoad<C> loaded;
  LoadConverted(path, kFormatXdxf, link, false, loaded);
  const BuildJob_T<C>& job = loaded.job;
  if (text.empty()) {
    QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::SourceError);
    QLX_FUZZ_CHECK(job.loadMessage == "The source file " + path + " is empty");
    return;
  }
  if (loaded.result != SourceLoadResult::Ok) {
    QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::SourceError);
    QLX_FUZZ_CHECK(job.loadMessage.find(path) != std::string::npos);
    return;
  }
  std::vector<uint8_t> stored;
  std::vector<std::string> keys;
  for (const ZDBRecord_T<C>& entry : job.store.entries) {
    keys.push_back(Utf8Of<C>(entry.key));
    stored.clear();
    QLX_FUZZ_CHECK(job.store.producer->Produce(entry, stored));
    QLX_FUZZ_CHECK(stored.size() == entry.contentSize);
    const std::string html = StoredHtml<C>(stored);
    QLX_FUZZ_CHECK(BalancedWritten(html));
    QLX_FUZZ_CHECK(!html.ends_with("\n"));
  }
  if (IsPlainInput(text)) QLX_FUZZ_CHECK(keys == ModelKeys(text));
}

}  // namespace
}  // namespace qlx::fuzz

// Option byte: bit 0 the UTF-16 twin, bit 1 linked alternates, bit 2 the body also read as a
// StarDict field.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx::fuzz;
  Input input(data, size);
  const uint8_t bits = input.Byte();
  const std::span<const uint8_t> body = input.Rest();
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if ((bits & 4) != 0) {
    std::string field;
    (void)qlx::ScrubUtf8(text, field);
    const std::string html = qlx::XdxfArticleToHtml(field);
    QLX_FUZZ_CHECK(BalancedWritten(html));
  }
  const ScratchFile file(body);
  if (!file.ok()) return 0;
  if ((bits & 1) != 0) {
    LoadAndCheck<char16_t>(file.path(), text, (bits & 2) != 0);
  } else {
    LoadAndCheck<char>(file.path(), text, (bits & 2) != 0);
  }
  return 0;
}
