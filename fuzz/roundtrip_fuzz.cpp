// Round-trip fuzz target: a source is loaded once and its store written into a dictionary
// file twice, once with one compressing thread and once with three, and the two files must be
// identical byte for byte.
// The file is then read back with the reader library: every checksum and size, the key order,
// the first and last sort keys of each key block, each entry's content, and the header's
// attributes, whose style sheet is the source's first line.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "format/header.h"
#include "format/key_section.h"
#include "format/record_section.h"
#include "reader/qlx_reader.h"
#include "reader/verify.h"
#include "source_fuzz_support.h"
#include "sources/source_formats.h"
#include "text/code_page.h"
#include "text/sort_key.h"
#include "xml/markup.h"

namespace qlx::fuzz {
namespace {

struct Settings {
  LoadOptions load;
  uint32_t keyBlockBytes = 0;
  uint32_t recordBlockBytes = 0;
};

// The bytes of one written file and what each section writer returned.
struct Written {
  WriteResult header = WriteResult::Success;
  WriteResult keys = WriteResult::Success;
  WriteResult records = WriteResult::Success;
  std::vector<uint8_t> file;
};

// The header's Encoding value for a code page, as a build from settings writes it.
std::u16string EncodingNameOf(int32_t codePage) {
  for (const int32_t item :
       {kEncodingGbk, kEncodingBig5, kEncodingLatin1, kEncodingUtf8, kEncodingUtf16}) {
    std::u16string name;
    int32_t itemCodePage = -1;
    if (ResolveEncoding(item, name, itemCodePage) && itemCodePage == codePage) return name;
  }
  return {};
}

// Loads the source and prepares the store (sorted, record offsets set) once; both writes
// start from this, since the thread count only matters to the section writers.
template <class C>
void LoadAndPrepare(std::span<const uint8_t> source, const Settings& settings,
                    LoadedSource<C>& loaded) {
  const MemoryStream loadStream(source);
  QLX_FUZZ_CHECK(loadStream.get() != nullptr);
  BuildJob_T<C>& job = loaded.job;
  job.sourceFormat = settings.load.format;
  job.codePage = sizeof(C) == 2 ? kCodePageUtf16 : settings.load.codePage;
  job.encoding = EncodingNameOf(job.codePage);
  job.keyCaseSensitive = settings.load.caseSensitive;
  job.stripKey = settings.load.strip;
  job.title = u"Round trip";
  job.description = u"<b>fuzz</b>";
  job.format = FormatNameOf(job.sourceFormat);
  // The header carries the source's first line as its style sheet: any units but NUL (the
  // style loader measures lines up to a NUL), escaped.
  const std::basic_string<C> text = FileUnits<C>(source);
  job.styleSheet = text.substr(0, std::min({text.find(C{'\n'}), text.find(C{0}), size_t{200}}));
  job.store.SetBlockSizes(settings.keyBlockBytes, settings.recordBlockBytes);
  loaded.result =
      LoadDictSourceFrom(job, loadStream.get(), loaded.progress, ProgressCallbackFn(NeverStop));
  if (loaded.result == SourceLoadResult::Ok) job.store.Prepare(BuildHeaderText(job, 2024, 2, 29));
}

// Writes the prepared store into memory with `threads` compressing threads.
template <class C>
Written WriteFile(BuildJob_T<C>& job, std::span<const uint8_t> source, unsigned threads) {
  job.store.threads = threads;
  Written written;
  MemorySink target;
  ConvertProgress progress;
  // The record section reads the contents again from a stream of its own.
  const MemoryStream contentStream(job.contentsInMemory ? std::span<const uint8_t>() : source);
  std::FILE* contents = job.contentsInMemory ? nullptr : contentStream.get();
  QLX_FUZZ_CHECK(job.contentsInMemory || contents != nullptr);
  const ProgressCallbackFn callback(NeverStop);
  written.header = WriteHeader(job.store, target);
  if (written.header == WriteResult::Success)
    written.keys = WriteKeySection(job.store, target, progress, callback);
  if (written.header == WriteResult::Success && written.keys == WriteResult::Success)
    written.records = WriteRecordSection(job.store, contents, target, progress, callback);
  written.file = std::move(target.bytes);
  return written;
}

// The bytes an entry's content must have in the record stream.
template <class C>
std::vector<uint8_t> ExpectedContent(const ZDBStore_T<C>& store, const ZDBRecord_T<C>& entry,
                                     std::span<const uint8_t> source, bool inMemory) {
  if (inMemory) {
    const std::span<const uint8_t> held = HeldContent(store, entry);
    return {held.begin(), held.end()};
  }
  const size_t length = entry.contentSize - sizeof(C);
  QLX_FUZZ_CHECK(entry.sourceOffset + length <= source.size());
  std::vector<uint8_t> bytes(source.begin() + entry.sourceOffset,
                             source.begin() + entry.sourceOffset + length);
  bytes.resize(bytes.size() + sizeof(C), 0);
  return bytes;
}

// The header's style sheet and title read back from the header text.
template <class C>
void CheckHeader(const BuildJob_T<C>& job) {
  CMarkup header;
  QLX_FUZZ_CHECK(header.ParseDocument(job.store.headerText));
  QLX_FUZZ_CHECK(header.FindElement(u"Dictionary"));
  QLX_FUZZ_CHECK(header.GetAttribute(u"Title") == job.title);
  QLX_FUZZ_CHECK(header.GetAttribute(u"Description") == job.description);
  std::u16string styleSheet;
  if constexpr (sizeof(C) == 2) {
    styleSheet = job.styleSheet;
  } else {
    (void)ToWide(job.styleSheet, job.codePage, styleSheet);
  }
  QLX_FUZZ_CHECK(header.GetAttribute(u"StyleSheet") == styleSheet);
}

// Key units as the file stores them.
std::vector<uint8_t> StoredUnits(const QlxReader& reader, const KeyUnits& units) {
  const std::string bytes = reader.StoredBytes(units);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

template <class C>
void CheckFile(const LoadedSource<C>& loaded, const std::vector<uint8_t>& file,
               std::span<const uint8_t> source) {
  CheckHeader(loaded.job);
  const ZDBStore_T<C>& store = loaded.job.store;
  const auto& entries = store.entries;
  for (size_t i = 1; i < entries.size(); ++i) {
    QLX_FUZZ_CHECK(!SortKeyLess<C>(entries[i].sortKey, entries[i - 1].sortKey));
    // Equal sort keys keep the order in which the entries were read.
    if (!loaded.job.contentsInMemory && entries[i].sortKey == entries[i - 1].sortKey)
      QLX_FUZZ_CHECK(entries[i - 1].lineNumber < entries[i].lineNumber);
  }
  ReadFault fault;
  const std::unique_ptr<QlxReader> reader = QlxReader::Open(MemorySource(file), fault);
  if (reader) fault = VerifyFile(*reader, 1);
  if (!fault.ok()) std::fprintf(stderr, "reader: %s\n", fault.Describe().c_str());
  QLX_FUZZ_CHECK(fault.ok());
  QLX_FUZZ_CHECK(reader->header().text == store.headerText);
  QLX_FUZZ_CHECK(reader->header().unitSize == sizeof(C));
  QLX_FUZZ_CHECK(reader->entryCount() == entries.size());
  QLX_FUZZ_CHECK(reader->recordStreamSize() == store.RecordStreamSize());
  size_t i = 0;
  std::vector<uint8_t> content;
  fault = reader->ForEachEntry([&](const EntryRef& entry) {
    QLX_FUZZ_CHECK(i < entries.size());
    QLX_FUZZ_CHECK(StoredUnits(*reader, *entry.key) == UnitBytes<C>(entries[i].key));
    QLX_FUZZ_CHECK(entry.recordOffset == entries[i].recordOffset);
    QLX_FUZZ_CHECK(reader->ReadContent(entry.recordOffset, entry.contentSize, content).ok());
    QLX_FUZZ_CHECK(content ==
                   ExpectedContent(store, entries[i], source, loaded.job.contentsInMemory));
    ++i;
    return true;
  });
  QLX_FUZZ_CHECK(fault.ok() && i == entries.size());
  size_t first = 0;
  for (const KeyBlockInfo& block : reader->keyBlocks()) {
    QLX_FUZZ_CHECK(block.entryCount > 0 && first + block.entryCount <= entries.size());
    QLX_FUZZ_CHECK(store.NextKeyBlockEnd(first) == first + block.entryCount);
    QLX_FUZZ_CHECK(StoredUnits(*reader, block.firstSortKey) ==
                   UnitBytes<C>(entries[first].sortKey));
    QLX_FUZZ_CHECK(StoredUnits(*reader, block.lastSortKey) ==
                   UnitBytes<C>(entries[first + block.entryCount - 1].sortKey));
    first += block.entryCount;
  }
  QLX_FUZZ_CHECK(first == entries.size());
}

template <class C>
void RoundTrip(std::span<const uint8_t> source, const Settings& settings) {
  LoadedSource<C> loaded;
  LoadAndPrepare(source, settings, loaded);
  if (loaded.result != SourceLoadResult::Ok) return;
  const Written single = WriteFile(loaded.job, source, 1);
  const Written parallel = WriteFile(loaded.job, source, 3);
  QLX_FUZZ_CHECK(single.header == parallel.header && single.keys == parallel.keys &&
                 single.records == parallel.records);
  QLX_FUZZ_CHECK(single.file == parallel.file);
  QLX_FUZZ_CHECK(single.header == WriteResult::Success);
  const auto& entries = loaded.job.store.entries;
  if (entries.empty()) {
    QLX_FUZZ_CHECK(single.keys == WriteResult::CompressionFailed);
  } else if (single.keys == WriteResult::Success) {
    QLX_FUZZ_CHECK(single.records == WriteResult::Success);
    CheckFile(loaded, single.file, source);
  } else {
    QLX_FUZZ_CHECK(single.keys == WriteResult::KeyTooLong);
  }
}

}  // namespace
}  // namespace qlx::fuzz

// Byte 0: bits 0-3 code page, case and strip; bits 4-6 the format (0 106, 1 107, 2 105,
// 3 110, 4-7 112); bit 7 the UTF-16 twin on the raw bytes (else the 8-bit twin).
// Byte 1: key block size 32 << (bits 0-2) bytes, record block size 64 << (bits 3-5) bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx;
  using namespace qlx::fuzz;
  static constexpr int32_t kFormats[8] = {
      kFormatQuollaCompact, kFormatQuollaHtml, kFormatSugarDict, kFormatSugarDictPhonetic,
      kFormatKDic,          kFormatKDic,       kFormatKDic,      kFormatKDic};
  Input input(data, size);
  const uint8_t bits = input.Byte();
  const uint8_t blocks = input.Byte();
  Settings settings;
  settings.load = OptionsFrom(bits, kFormats[(bits >> 4) & 7]);
  settings.keyBlockBytes = 32u << (blocks & 7);
  settings.recordBlockBytes = 64u << ((blocks >> 3) & 7);
  if (bits & 0x80) {
    RoundTrip<char16_t>(input.Rest(), settings);
  } else {
    RoundTrip<char>(input.Rest(), settings);
  }
  return 0;
}
