// Shared pieces of the fuzz targets of the converted sources (dictd, StarDict): loading a
// source by path in either code unit, a plain model of the common model's shared records
// (which lines give entries, which are alternates, the load's notes), the check of every
// entry's key and produced content against it, and a dictzip writer for the data files.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/progress.h"
#include "common/result_codes.h"
#include "common/utf.h"
#include "format/build_job.h"
#include "format/content_producer.h"
#include "fuzz_support.h"
#include "sources/article_builder.h"
#include "sources/html_text.h"
#include "sources/source_loader.h"

namespace qlx::fuzz {

template <class C>
struct ConvertedLoad {
  BuildJob_T<C> job;
  ConvertProgress progress;
  SourceLoadResult result = SourceLoadResult::Ok;
};

inline bool NeverStopConverted(const ConvertProgress&) { return false; }

template <class C>
void LoadConverted(const std::string& path, int32_t format, bool link, bool titled,
                   ConvertedLoad<C>& loaded) {
  BuildJob_T<C>& job = loaded.job;
  job.sourcePath = path;
  job.sourceFormat = format;
  job.codePage = sizeof(C) == 2 ? kCodePageUtf16 : 65001;
  job.linkAlternates = link;
  if (titled) {
    job.title = u"Given title";
    job.description = u"Given description";
  }
  loaded.result = LoadDictSource(job, loaded.progress, ProgressCallbackFn(NeverStopConverted));
}

// One line of a source whose lines may share records, as the model reads it.
struct ModelLine {
  std::string headword;  // as read: not scrubbed or normalised
  ContentPlace place;
  int64_t position = 0;
};

// What a record converts to: its HTML and what the conversion met.
struct ModelContent {
  std::string html;
  bool replaced = false;
  size_t skipped = 0;
};

// One entry the shared lines give, in store order.
struct ModelEntry {
  std::string key;
  size_t line = 0;      // index into the lines
  std::string mainKey;  // the group's main headword
  bool alternate = false;
};

inline std::string ModelHeadword(std::string_view raw, bool& replaced) {
  std::string scrubbed;
  replaced = ScrubUtf8(raw, scrubbed);
  return NormaliseHeadword(scrubbed);
}

struct PlaceLess {
  bool operator()(const ContentPlace& a, const ContentPlace& b) const {
    return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
  }
};

// The entries of `lines`: a line whose headword is left gives an entry unless it repeats a
// headword its record's group already gave; the group's first such line is the main one.
inline std::vector<ModelEntry> SharedEntries(const std::vector<ModelLine>& lines) {
  std::map<ContentPlace, std::vector<std::string>, PlaceLess> groups;
  std::vector<ModelEntry> entries;
  for (size_t i = 0; i < lines.size(); ++i) {
    bool replaced = false;
    const std::string key = ModelHeadword(lines[i].headword, replaced);
    if (key.empty()) continue;
    std::vector<std::string>& group = groups[lines[i].place];
    if (std::find(group.begin(), group.end(), key) != group.end()) continue;
    group.push_back(key);
    entries.push_back({key, i, group.front(), group.size() > 1});
  }
  return entries;
}

// The places of the groups that keep a headword, in place order (the order their records are
// read in).
inline std::vector<ContentPlace> KeptPlaces(const std::vector<ModelLine>& lines,
                                            const std::vector<ModelEntry>& entries) {
  std::set<ContentPlace, PlaceLess> places;
  for (const ModelEntry& e : entries) places.insert(lines[e.line].place);
  return {places.begin(), places.end()};
}

// The notes the load leaves: bytes replaced in headwords and contents, groups dropped, fields
// skipped. `content` gives each kept group's conversion; `positionName` names positions.
inline std::vector<std::string> ModelNotes(
    const std::vector<ModelLine>& lines, const std::vector<ModelEntry>& entries,
    const std::function<ModelContent(const ContentPlace&)>& content, const char* positionName) {
  std::vector<std::string> notes;
  size_t replacedCount = 0, skipped = 0;
  std::string firstReplaced;
  for (const ModelLine& line : lines) {
    bool replaced = false;
    (void)ModelHeadword(line.headword, replaced);
    if (replaced && replacedCount++ == 0) {
      firstReplaced =
          "a headword at " + std::string(positionName) + " " + std::to_string(line.position);
    }
  }
  // The main line of each group, by place.
  std::map<ContentPlace, int64_t, PlaceLess> mains;
  for (const ModelEntry& e : entries)
    if (!e.alternate) mains[lines[e.line].place] = lines[e.line].position;
  for (const auto& [place, position] : mains) {
    const ModelContent converted = content(place);
    skipped += converted.skipped;
    if (converted.replaced && replacedCount++ == 0) {
      firstReplaced = "a content at " + std::string(positionName) + " " + std::to_string(position);
    }
  }
  if (replacedCount > 0) {
    notes.push_back(std::to_string(replacedCount) +
                    " headwords or contents held bytes that are not UTF-8, each replaced by "
                    "U+FFFD; the first is " +
                    firstReplaced);
  }
  size_t dropped = 0;
  int64_t firstDropped = 0;
  std::set<ContentPlace, PlaceLess> counted;
  for (const ModelLine& line : lines) {
    bool replaced = false;
    if (!ModelHeadword(line.headword, replaced).empty() || mains.count(line.place) != 0) continue;
    if (!counted.insert(line.place).second) continue;
    if (dropped++ == 0) firstDropped = line.position;
  }
  if (dropped > 0) {
    notes.push_back(std::to_string(dropped) +
                    " articles without a headword were left out; the first is at " + positionName +
                    " " + std::to_string(firstDropped));
  }
  if (skipped > 0) {
    notes.push_back(std::to_string(skipped) +
                    " fields of types that cannot be shown were left out");
  }
  return notes;
}

// `convert` with each place converted once: the notes and every entry of a group ask again.
inline std::function<ModelContent(const ContentPlace&)> Memoized(
    std::function<ModelContent(const ContentPlace&)> convert) {
  auto cache = std::make_shared<std::map<ContentPlace, ModelContent, PlaceLess>>();
  return [cache, convert = std::move(convert)](const ContentPlace& place) {
    const auto found = cache->find(place);
    if (found != cache->end()) return found->second;
    return cache->emplace(place, convert(place)).first->second;
  };
}

// A key or text in the twin's units, as UTF-8.
template <class C>
std::string Utf8Of(std::basic_string_view<C> units) {
  if constexpr (sizeof(C) == 1) {
    return std::string(units);
  } else {
    return Utf16ToUtf8(units);
  }
}

// The HTML of a stored content: its units without the CR LF and NUL unit at the end.
template <class C>
std::string StoredHtml(const std::vector<uint8_t>& stored) {
  const size_t tail = 3 * sizeof(C);
  QLX_FUZZ_CHECK(stored.size() >= tail);
  const std::span<const uint8_t> body(stored.data(), stored.size() - tail);
  return Utf8Of<C>(FileUnits<C>(body));
}

// The stored bytes of an HTML content: its units little-endian, CR LF and the NUL unit.
template <class C>
std::vector<uint8_t> StoredBytes(const std::string& html) {
  std::basic_string<C> units;
  if constexpr (sizeof(C) == 1) {
    units = html;
  } else {
    units = Utf8ToUtf16(html);
  }
  units += C{'\r'};
  units += C{'\n'};
  units += C{0};
  return UnitBytes<C>(units);
}

// Every entry of a successful load against the model: its key, position and produced content.
template <class C>
void CheckEntries(ConvertedLoad<C>& loaded, const std::vector<ModelLine>& lines,
                  const std::vector<ModelEntry>& entries,
                  const std::function<ModelContent(const ContentPlace&)>& content) {
  auto& store = loaded.job.store;
  QLX_FUZZ_CHECK(store.entries.size() == entries.size());
  QLX_FUZZ_CHECK(entries.empty() || store.producer != nullptr);
  std::vector<uint8_t> produced;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ModelEntry& e = entries[i];
    const ZDBRecord_T<C>& entry = store.entries[i];
    if constexpr (sizeof(C) == 1) {
      QLX_FUZZ_CHECK(entry.key == e.key);
    } else {
      QLX_FUZZ_CHECK(entry.key == Utf8ToUtf16(e.key));
    }
    QLX_FUZZ_CHECK(entry.lineNumber == static_cast<int32_t>(lines[e.line].position));
    const std::string html = e.alternate && loaded.job.linkAlternates
                                 ? EntryLink(e.mainKey)
                                 : content(lines[e.line].place).html;
    const std::vector<uint8_t> expected = StoredBytes<C>(html);
    QLX_FUZZ_CHECK(entry.contentSize == expected.size());
    produced.clear();
    QLX_FUZZ_CHECK(store.producer->Produce(entry, produced));
    QLX_FUZZ_CHECK(produced == expected);
  }
}

// `data` as a dictzip file: chunks of `chunkLength` bytes, each deflated on its own (a full
// flush after each), their sizes in the RA subfield; the final empty block and the trailer
// after them, as dictzip writes them.
inline std::vector<uint8_t> DictZip(std::span<const uint8_t> data, size_t chunkLength) {
  std::vector<uint8_t> chunks;
  std::vector<uint16_t> sizes;
  // A small window and hash table: each full flush clears the hash table, which at the
  // default size would cost more than the load under test.
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, -9, 1, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<uint8_t> out(chunkLength * 2 + 64);
  for (size_t at = 0; at < data.size(); at += chunkLength) {
    const size_t length = std::min(chunkLength, data.size() - at);
    stream.next_in = const_cast<uint8_t*>(data.data() + at);
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FULL_FLUSH);
    const size_t produced = out.size() - stream.avail_out;
    sizes.push_back(static_cast<uint16_t>(produced));
    chunks.insert(chunks.end(), out.begin(), out.begin() + produced);
  }
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  chunks.insert(chunks.end(), out.begin(), out.end() - stream.avail_out);
  deflateEnd(&stream);

  const size_t raLength = 6 + 2 * sizes.size();
  const size_t extraLength = 4 + raLength;
  std::vector<uint8_t> file = {0x1F, 0x8B, 8, 4, 0, 0, 0, 0, 0, 3};
  const auto put16 = [&file](size_t v) {
    file.push_back(static_cast<uint8_t>(v & 0xFF));
    file.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  };
  put16(extraLength);
  file.push_back('R');
  file.push_back('A');
  put16(raLength);
  put16(1);
  put16(chunkLength);
  put16(sizes.size());
  for (const uint16_t size : sizes) put16(size);
  file.insert(file.end(), chunks.begin(), chunks.end());
  const uLong crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
  for (const uLong v : {crc, static_cast<uLong>(data.size())})
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
  return file;
}

// `data` as one plain gzip member (a small window and hash table, quick to set up).
inline std::vector<uint8_t> GzipBytes(std::span<const uint8_t> data) {
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, 9 + 16, 1, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::vector<uint8_t> out(deflateBound(&stream, data.size()));
  stream.next_in = const_cast<uint8_t*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace qlx::fuzz
