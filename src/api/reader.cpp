// The public reader: the engine's file reader behind the API's types, its faults turned into
// typed errors.
#include "qlx/reader.h"

#include <exception>
#include <new>

#include "api/read_error.h"
#include "api/reader_engine.h"
#include "common/utf.h"
#include "reader/archive_extract.h"
#include "reader/block_sizes.h"
#include "reader/deflate_level.h"
#include "reader/qlx_reader.h"
#include "reader/style_expand.h"
#include "reader/verify.h"
#include "text/code_page.h"

namespace qlx {

namespace {

// The return after the switch covers a value outside the three listed kinds.
ErrorCode ErrorOfProblem(ExtractProblem::Kind kind) {
  switch (kind) {
    case ExtractProblem::Kind::RefusedKey: return ErrorCode::UnsafeKey;
    case ExtractProblem::Kind::Exists: return ErrorCode::Exists;
    case ExtractProblem::Kind::WriteFailed: return ErrorCode::Io;
  }
  return ErrorCode::Io;
}

// before + text + after, appended piece by piece: g++ 12 -O3 warns falsely on a string joined
// to a literal in front (-Wrestrict, GCC bug 105651).
std::string Joined(std::string_view before, std::string_view text, std::string_view after) {
  std::string out;
  out.reserve(before.size() + text.size() + after.size());
  return out.append(before).append(text).append(after);
}

// Flags are copied as they are; each text field is converted from UTF-16 to UTF-8.
Header HeaderOf(const HeaderInfo& h) {
  Header out;
  out.isDataArchive = h.isDataArchive;
  out.format = Utf16ToUtf8(h.format);
  out.title = Utf16ToUtf8(h.title);
  out.description = Utf16ToUtf8(h.description);
  out.encoding = Utf16ToUtf8(h.encoding);
  out.creationDate = Utf16ToUtf8(h.creationDate);
  out.styleSheet = Utf16ToUtf8(h.styleSheet);
  out.keyCaseSensitive = h.keyCaseSensitive;
  out.stripKey = h.stripKey;
  out.compact = h.compact;
  out.rightToLeft = h.rightToLeft;
  out.text = Utf16ToUtf8(h.text);
  return out;
}

// One name of a file or folder: not empty, no "/" or NUL, not "." or "..".
bool IsFileName(std::string_view name) {
  // The two-character view is needed because a plain literal would end at its NUL, and the search
  // would then look only for '/'.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

// Owns the engine reader. The header is converted once at Open, the style sheet is parsed only for
// compact files, and `bytes` is a buffer reused by every content read.
struct Reader::Impl {
  std::unique_ptr<QlxReader> file;
  Header header;
  StyleSheet styles;           // a compact dictionary's, parsed once
  std::vector<uint8_t> bytes;  // reused for each content read

  // `e` as an Entry: a dictionary's content decoded without its NUL unit, an archive's
  // resource as stored.
  Error Fill(const EntryRef& e, Entry& out) {
    out.index = e.index;
    out.key = file->ToUtf8(*e.key);
    const ReadFault fault = file->ReadContent(e.recordOffset, e.contentSize, bytes);
    if (!fault.ok()) return ErrorOf(fault);
    if (header.isDataArchive) {
      out.content.assign(bytes.begin(), bytes.end());
      return {};
    }
    // An archive resource was returned above as stored; from here on, the unit size picks how a
    // dictionary's content is decoded.
    const unsigned unit = file->header().unitSize;
    if (unit == 1 && file->header().codePage == 65001) {
      // UTF-8 contents need no unit string: the stored bytes without the closing NUL.
      const size_t size = !bytes.empty() && bytes.back() == 0 ? bytes.size() - 1 : bytes.size();
      ScrubUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), size), out.content);
      return {};
    }
    KeyUnits units;
    units.reserve(bytes.size() / unit);
    // Two-byte units are little-endian, so bytes 0x41 0x00 give 0x0041; a trailing odd byte is
    // dropped, as 5 bytes give units at 0 and 2 only.
    for (size_t i = 0; i + unit <= bytes.size(); i += unit)
      units.push_back(unit == 2 ? static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8) : bytes[i]);
    // Only one closing NUL unit is removed.
    if (!units.empty() && units.back() == 0) units.pop_back();
    out.content = file->ToUtf8(units);
    return {};
  }

  // Runs `walk` (one of the engine reader's walks) and collects what it visits, at most
  // `limit`; `last` receives the index after the last entry taken.
  Error Collect(const std::function<ReadFault(const std::function<bool(const EntryRef&)>&)>& walk,
                size_t limit, std::vector<Entry>& out, uint64_t* last) {
    // The visitor stops the walk at `limit` or at the first entry that cannot be filled; a fault
    // of the walk itself is reported ahead of that entry's error.
    out.clear();
    Error error;
    const ReadFault fault = walk([&](const EntryRef& e) {
      // Checked before filling, so a limit of 0 reads no content, and the walk stops at the entry
      // after a full page.
      if (out.size() >= limit) return false;
      Entry entry;
      error = Fill(e, entry);
      if (error) return false;
      // Moves only for entries taken, so it ends one past the last entry of the page.
      if (last != nullptr) *last = e.index + 1;
      out.push_back(std::move(entry));
      return true;
    });
    return fault.ok() ? error : ErrorOf(fault);
  }

  // Unencodable when `text` cannot be written in the file's encoding.
  Error Encodable(std::string_view text) const {
    KeyUnits units;
    // The units are discarded; only whether the conversion succeeded matters.
    if (file->UnitsOf(text, units)) return {};
    return {ErrorCode::Unencodable, Joined("'", text, "' cannot be written in ") + header.encoding};
  }
};

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Reader::~Reader() = default;

// An allocation failure anywhere in the open becomes an Io error naming the path.
std::unique_ptr<Reader> Reader::Open(const std::string& path, Error& error) {
  try {
    ReadFault fault;
    auto impl = std::make_unique<Impl>();
    impl->file = OpenQlxFile(path, fault);
    if (!impl->file) {
      error = ErrorOf(fault);
      return nullptr;
    }
    impl->header = HeaderOf(impl->file->header());
    if (impl->header.compact) impl->styles = ParseStyleSheet(impl->file->header().styleSheet);
    // Cleared on success so that an Error reused by the caller holds nothing stale.
    error = {};
    return std::unique_ptr<Reader>(new Reader(std::move(impl)));
  } catch (const std::bad_alloc&) {
    error = {ErrorCode::Io, path + ": out of memory"};
    return nullptr;
  }
}

const Header& Reader::header() const { return impl_->header; }

// The title as stored in UTF-16, without the conversion done for header().
std::u16string Reader::Utf16Title() const { return impl_->file->header().title; }

std::u16string Reader::Utf16Description() const { return impl_->file->header().description; }

uint64_t Reader::size() const { return impl_->file->entryCount(); }

// The word is tested first, so one the file's encoding cannot spell gives Unencodable rather than
// NotFound; every match is collected, with no limit.
Error Reader::Lookup(std::string_view word, std::vector<Entry>& out) {
  out.clear();
  if (Error error = impl_->Encodable(word)) return error;
  Error error = impl_->Collect([&](const auto& visit) { return impl_->file->Lookup(word, visit); },
                               SIZE_MAX, out, nullptr);
  if (!error && out.empty()) return {ErrorCode::NotFound, Joined("no entry '", word, "'")};
  return error;
}

Error Reader::LookupIndexes(std::string_view word, std::vector<uint64_t>& out) {
  out.clear();
  if (Error error = impl_->Encodable(word)) return error;
  // Only indexes: no content is read.
  const ReadFault fault = impl_->file->Lookup(word, [&](const EntryRef& e) {
    out.push_back(e.index);
    return true;
  });
  if (!fault.ok()) return ErrorOf(fault);
  if (out.empty()) return {ErrorCode::NotFound, Joined("no entry '", word, "'")};
  return {};
}

// A one-entry page from Entries; an index past the last entry gives an empty page and so NotFound.
Error Reader::EntryAt(uint64_t index, Entry& out) {
  std::vector<Entry> page;
  if (Error error = Entries(index, 1, page)) return error;
  if (page.empty()) return {ErrorCode::NotFound, "no entry " + std::to_string(index)};
  out = std::move(page.front());
  return {};
}

// Two keys are the same when their sort keys match, so they may differ in whatever the file's sort
// key leaves out; text that either key cannot be encoded in gives false.
bool Reader::SameKey(std::string_view a, std::string_view b) const {
  KeyUnits first, second;
  const QlxReader& file = *impl_->file;
  return file.UnitsOf(a, first) && file.UnitsOf(b, second) &&
         file.SortKeyOf(first) == file.SortKeyOf(second);
}

std::string Reader::ExpandStyles(std::string_view content) const {
  // Only compact files store styles to expand; other content comes back unchanged.
  if (!impl_->header.compact) return std::string(content);
  return qlx::ExpandStyles(content, impl_->styles);
}

Error Reader::Prefix(std::string_view text, uint64_t from, size_t limit, std::vector<Entry>& out,
                     uint64_t& next) {
  out.clear();
  // `next` stays size() unless a full page is read.
  next = size();
  if (Error error = impl_->Encodable(text)) return error;
  uint64_t last = from;
  Error error = impl_->Collect(
      [&](const auto& visit) { return impl_->file->Prefix(text, from, visit); }, limit, out, &last);
  // A full page may have more after it; the next page starts after its last entry.
  if (!error && out.size() == limit && limit != 0) next = last;
  return error;
}

// Block sizes and the deflate level are found first, inside the try, and a fault in either returns
// before any other figure is set; the rest come from counts and section offsets the engine reader
// already holds.
Error Reader::Figures(FileFigures& out) {
  QlxReader& file = *impl_->file;
  out = {};
  try {
    BuiltBlockSizes sizes;
    DeflateLevel level = DeflateLevel::Stored;
    ReadFault fault = FindBuiltBlockSizes(file, sizes);
    if (fault.ok()) fault = FindDeflateLevel(file, level);
    if (!fault.ok()) return ErrorOf(fault);
    out.indexBlockKiB = sizes.indexK;
    out.recordBlockKiB = sizes.recordK;
    out.deflateLevel = static_cast<DeflateGuess>(level);
  } catch (const std::bad_alloc&) {
    return {ErrorCode::Io, "out of memory while reading the blocks"};
  }
  out.fileSize = file.source().Size();
  out.keyBlocks = file.keyBlocks().size();
  out.recordBlocks = file.recordBlocks().size();
  // Stored key bytes are the key info's compressed size plus each key block's compressed size.
  out.keyStoredBytes = file.keyInfoCompressedSize();
  for (const KeyBlockInfo& block : file.keyBlocks()) {
    out.keyBytes += block.decodedSize;
    out.keyStoredBytes += block.compressedSize;
  }
  // Section sizes are differences of offsets: the key section runs up to where the record section
  // starts.
  out.keySectionSize = file.recordSectionOffset() - file.keySectionOffset();
  out.contentBytes = file.recordStreamSize();
  out.recordSectionSize = file.recordSectionEnd() - file.recordSectionOffset();
  return {};
}

// Keys only: no content is read, and visit's answer is passed back to the walk as whether to go
// on.
Error Reader::ForEachKey(const std::function<bool(uint64_t index, std::string_view key)>& visit) {
  QlxReader& file = *impl_->file;
  return ErrorOf(
      file.ForEachEntry([&](const EntryRef& e) { return visit(e.index, file.ToUtf8(*e.key)); }));
}

// At most `count` entries from index `from`; fewer, or none, near the end of the file.
Error Reader::Entries(uint64_t from, size_t count, std::vector<Entry>& out) {
  // Every sort key begins with the empty one: the prefix walk from `from` visits them all.
  return impl_->Collect([&](const auto& visit) { return impl_->file->Prefix("", from, visit); },
                        count, out, nullptr);
}

// One Entry is reused for each visit; the walk stops when an entry cannot be filled or visit
// returns false, and a walk fault wins over a fill error.
Error Reader::ForEach(const std::function<bool(const Entry&)>& visit) {
  Entry entry;
  Error error;
  const ReadFault fault = impl_->file->ForEachEntry([&](const EntryRef& e) {
    error = impl_->Fill(e, entry);
    return !error && visit(entry);
  });
  return fault.ok() ? error : ErrorOf(fault);
}

// Keys and contents as the file stores them, with no decoding; only a dictionary loses its closing
// NUL unit, so 'abc' plus one NUL byte in a one-byte file gives 'abc'. A walk fault is reported
// ahead of a content fault.
Error Reader::ForEachStored(const std::function<bool(const Entry&)>& visit) {
  QlxReader& file = *impl_->file;
  const unsigned unit = file.header().unitSize;
  const bool dictionary = !impl_->header.isDataArchive;
  Entry entry;
  ReadFault contentFault;
  const ReadFault fault = file.ForEachEntry([&](const EntryRef& e) {
    contentFault = file.ReadContent(e.recordOffset, e.contentSize, impl_->bytes);
    if (!contentFault.ok()) return false;
    entry.index = e.index;
    entry.key = file.StoredBytes(*e.key);
    entry.content.assign(impl_->bytes.begin(), impl_->bytes.end());
    // A dictionary's content ends in a NUL unit; a trailing odd byte is no unit and is kept.
    if (dictionary && entry.content.size() >= unit &&
        entry.content.compare(entry.content.size() - unit, unit, std::string(unit, '\0')) == 0)
      entry.content.resize(entry.content.size() - unit);
    return visit(entry);
  });
  return ErrorOf(fault.ok() ? contentFault : fault);
}

// Two-byte files write each unit low byte first; other files convert the text back to their code
// page, which may fail.
Error Reader::StoredStyleSheet(std::string& bytes) const {
  bytes.clear();
  const HeaderInfo& h = impl_->file->header();
  if (h.unitSize == 2) {
    for (const char16_t unit : h.styleSheet) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    return {};
  }
  if (FromWide(h.styleSheet, h.codePage, bytes)) return {};
  return {ErrorCode::Unencodable, "the style sheet cannot be written in " + impl_->header.encoding};
}

Error Reader::BlockSizes(uint32_t& indexKiB, uint32_t& recordKiB) {
  // Both are zero whenever an error is returned.
  indexKiB = recordKiB = 0;
  try {
    BuiltBlockSizes sizes;
    if (Error error = ErrorOf(FindBuiltBlockSizes(*impl_->file, sizes))) return error;
    indexKiB = sizes.indexK;
    recordKiB = sizes.recordK;
    return {};
  } catch (const std::bad_alloc&) {
    return {ErrorCode::Io, "out of memory while reading the key blocks"};
  }
}

// Only data archives hold resources. Two spellings are tried: 'img/a.png' becomes 'img\a.png' and
// then '\img\a.png'. NotFound on the first moves on to the second; any other error, such as
// Unencodable, is returned at once.
Error Reader::Resource(std::string_view key, std::string& bytes) {
  bytes.clear();
  if (!impl_->header.isDataArchive) return {ErrorCode::NotThisKind, "not a data archive"};
  // Stored keys use "\\" between folders, with or without a leading one (as the data
  // folder was named); "/" is taken for "\\".
  std::string stored(key);
  for (char& c : stored)
    if (c == '/') c = '\\';
  const std::string other = stored.starts_with('\\') ? stored.substr(1) : Joined("\\", stored, "");
  std::vector<Entry> found;
  for (const std::string& candidate : {stored, other}) {
    Error error = Lookup(candidate, found);
    if (error.code == ErrorCode::NotFound) continue;
    if (error) return error;
    // The first match's content is taken; other entries with the same key are ignored.
    bytes = std::move(found.front().content);
    return {};
  }
  return {ErrorCode::NotFound, Joined("no resource '", key, "'")};
}

// The subfolder must be empty or a single name. Every problem goes to onSkipped, the first is also
// kept and returned, and a fault of the walk wins over it.
Error Reader::Extract(const std::string& dir, const ExtractOptions& options) {
  if (!impl_->header.isDataArchive) return {ErrorCode::NotThisKind, "not a data archive"};
  if (!options.subfolder.empty() && !IsFileName(options.subfolder))
    return {ErrorCode::InvalidArgument, Joined("'", options.subfolder, "' is not a folder name")};
  try {
    OutputFolder folder;
    std::string why;
    if (!folder.Open(dir, why)) return {ErrorCode::Io, why};
    Error first;
    const ReadFault fault =
        ExtractResources(*impl_->file, folder, options.subfolder, options.overwrite,
                         [&](const ExtractProblem& problem) {
                           const Error error{ErrorOfProblem(problem.kind), problem.message};
                           if (first.ok()) first = error;
                           if (options.onSkipped) options.onSkipped(error);
                         });
    return fault.ok() ? first : ErrorOf(fault);
  } catch (const std::bad_alloc&) {
    return {ErrorCode::Io, "out of memory while extracting"};
  }
}

// The engine reader owned by `reader`; it stays valid only while that Reader lives.
QlxReader& ReaderEngine::Of(Reader& reader) { return *reader.impl_->file; }

std::string DataArchivePath(const std::string& path) { return DataArchivePathOf(path); }

// `name` must be one file name, not a path; Exists is reported apart from other write failures,
// which become Io.
Error WriteFileIn(const std::string& dir, const std::string& name, std::string_view bytes,
                  bool overwrite) {
  if (!IsFileName(name))
    return {ErrorCode::InvalidArgument, Joined("'", name, "' is not a file name")};
  try {
    OutputFolder folder;
    std::string why;
    if (!folder.Open(dir, why)) return {ErrorCode::Io, why};
    const FolderWrite written = folder.WriteFile({name}, std::string(bytes), overwrite, why);
    if (written == FolderWrite::Written) return {};
    return {written == FolderWrite::Exists ? ErrorCode::Exists : ErrorCode::Io, why};
  } catch (const std::bad_alloc&) {
    return {ErrorCode::Io, "out of memory while writing"};
  }
}

Error Reader::Verify(unsigned threads) const {
  try {
    // Any standard exception becomes Io, since verifying also takes a thread count.
    return ErrorOf(VerifyFile(*impl_->file, threads));
  } catch (const std::exception&) {
    return {ErrorCode::Io, "out of memory or threads while verifying"};
  }
}

// The two enums list the same levels in the same order.
static_assert(static_cast<int>(DeflateGuess::Stored) == static_cast<int>(DeflateLevel::Stored) &&
              static_cast<int>(DeflateGuess::Fastest) == static_cast<int>(DeflateLevel::Fastest) &&
              static_cast<int>(DeflateGuess::Fast) == static_cast<int>(DeflateLevel::Fast) &&
              static_cast<int>(DeflateGuess::Default) == static_cast<int>(DeflateLevel::Default) &&
              static_cast<int>(DeflateGuess::Maximum) == static_cast<int>(DeflateLevel::Maximum) &&
              static_cast<int>(DeflateGuess::Mixed) == static_cast<int>(DeflateLevel::Mixed));

// Valid because of the static_assert above.
const char* DeflateGuessName(DeflateGuess level) {
  return DeflateLevelName(static_cast<DeflateLevel>(level));
}

const char* ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::Ok: return "ok";
    case ErrorCode::NotFound: return "not found";
    case ErrorCode::Damaged: return "damaged";
    case ErrorCode::Io: return "input/output error";
    case ErrorCode::NotThisKind: return "not this kind of file";
    case ErrorCode::Unsupported: return "unsupported";
    case ErrorCode::Unencodable: return "cannot be encoded";
    case ErrorCode::InvalidArgument: return "invalid argument";
    case ErrorCode::UnsafeKey: return "unsafe key";
    case ErrorCode::Exists: return "file exists";
  }
  // Reached only for a value outside the listed codes.
  return "unknown";
}

}  // namespace qlx
