// Reading dictionaries (.qlx) and data archives (.qld).
//
// A Reader opens one file and answers look-ups, prefix searches, iteration and resource
// requests from it, reading and inflating only the blocks it needs (a few are kept in a small
// cache). Texts go in and come out as UTF-8, whatever the file's own encoding; resources come
// out as their stored bytes.
//
// Threads: a Reader is used by one thread at a time (its block cache is not locked). Separate
// Readers, of the same file or of others, may be used on separate threads at once.
// Lifetimes: every result is a copy owned by the caller; nothing refers back into the Reader.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qlx/error.h"
#include "qlx/export.h"

namespace qlx {

// The fields of a file's header, as UTF-8.
struct Header {
  bool isDataArchive = false;  // a data archive (.qld) rather than a dictionary
  std::string format;          // "Html", "Text", ... for a dictionary
  std::string title, description;
  std::string encoding;      // "UTF-8", "UTF-16", "GBK", "BIG5", ...
  std::string creationDate;  // as written by the build
  std::string styleSheet;    // the compact format's styles; empty for the others
  bool keyCaseSensitive = false;
  bool stripKey = false;  // punctuation and spaces are left out when keys are compared
  bool compact = false;   // contents use the style sheet's numbered styles
  bool rightToLeft = false;
  std::string text;  // the whole header, an XML element
};

// One entry. `index` is its place in the file (0 = first key in the file's order).
struct Entry {
  uint64_t index = 0;
  std::string key;  // UTF-8
  // A dictionary: the content as UTF-8 text (without the file's closing NUL). A data
  // archive: the resource's bytes as stored.
  std::string content;
};

// The compression level the zlib headers of a file's blocks announce. Encoders set it from
// the level they ran at; it does not change how a block decodes. Builds of the standard and
// the smallest compression both announce Maximum, builds of the fast one Fast.
enum class DeflateGuess {
  Stored,  // no zlib block: every block is stored
  Fastest,
  Fast,
  Default,
  Maximum,
  Mixed,  // the blocks announce different levels
};

// "stored", "fastest", "fast", "default", "maximum" or "mixed"; the text lives as long as
// the program.
QLX_API const char* DeflateGuessName(DeflateGuess level);

// How a file is laid out and how well it compresses.
struct FileFigures {
  uint64_t fileSize = 0;
  uint64_t keyBlocks = 0, recordBlocks = 0;
  // The build's index and record block sizes in KiB that give the file's blocks: the
  // smallest that do (16..128 and 64..256), 0 when none does (another writer cut them).
  uint32_t indexBlockKiB = 0, recordBlockKiB = 0;
  uint64_t keyBytes = 0;           // the key blocks decoded
  uint64_t keyStoredBytes = 0;     // the key block info and the key blocks as stored
  uint64_t keySectionSize = 0;     // the key section with its header
  uint64_t contentBytes = 0;       // every content decoded
  uint64_t recordSectionSize = 0;  // the record section with its header and block table
  DeflateGuess deflateLevel = DeflateGuess::Stored;
};

// How Reader::Extract writes files.
struct ExtractOptions {
  // Replace files that exist. A replaced file, or a symbolic link in its place, is removed
  // first: nothing is written through a link.
  bool overwrite = false;
  // Called for each resource that is not written (UnsafeKey, Exists, Io), on the calling
  // thread; the other resources are still written. May be empty.
  std::function<void(const Error&)> onSkipped;
  // A folder name: the resources go into this folder below `dir` instead of into `dir`, and
  // the paths in messages begin with it. It is made only when a file is written into it.
  // Empty: `dir` itself. A name with a "/", a NUL, or "." or ".." gives InvalidArgument.
  std::string subfolder;
};

// The data archive that goes with the dictionary at `path`: its last ".qlx" replaced by
// ".qld", or ".qld" appended when the name has none (the name a build gives the archive).
[[nodiscard]] QLX_API std::string DataArchivePath(const std::string& path);

// Writes `bytes` as the file `name` (one file name, no folder) in the folder `dir`, which is
// made with its missing parents. The file is made anew: one that exists gives Exists, unless
// `overwrite`, which removes it (or a symbolic link in its place) first; nothing is written
// through a link. Io, with the system's reason, when the folder or the file cannot be made
// or written; InvalidArgument for a name that is not one file name.
[[nodiscard]] QLX_API Error WriteFileIn(const std::string& dir, const std::string& name,
                                        std::string_view bytes, bool overwrite);

class QLX_API Reader {
 public:
  // Opens the file at `path` and checks its header and section tables (not every block:
  // see Verify). Returns null with `error` set on failure: Io when the file cannot be read,
  // NotThisKind when it is not of this family, Unsupported for an encrypted file or an
  // unknown encoding, Damaged (with the offset) for a damaged one.
  [[nodiscard]] static std::unique_ptr<Reader> Open(const std::string& path, Error& error);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The header's fields; valid as long as the Reader.
  [[nodiscard]] const Header& header() const;
  // The header's title and description in UTF-16, as the header holds them: an unpaired
  // surrogate, which the UTF-8 fields of Header give as U+FFFD, is kept. For settings files,
  // whose texts are UTF-16.
  [[nodiscard]] std::u16string Utf16Title() const;
  [[nodiscard]] std::u16string Utf16Description() const;
  // The number of entries (resources, for a data archive).
  [[nodiscard]] uint64_t size() const;

  // Every entry whose key equals `word` under the file's key rules (case folded unless the
  // file is case sensitive, punctuation and spaces left out when the file strips keys), in
  // file order, into `out` (replaced). NotFound when there is none; Unencodable when the
  // file's encoding cannot hold `word`; Damaged or Io when a block cannot be read.
  [[nodiscard]] Error Lookup(std::string_view word, std::vector<Entry>& out);

  // The indexes of the entries Lookup gives for `word`, in file order, into `out` (replaced),
  // reading the key blocks only. Errors as Lookup's; on Damaged or Io, `out` holds the
  // indexes found before the fault.
  [[nodiscard]] Error LookupIndexes(std::string_view word, std::vector<uint64_t>& out);

  // Entry `index` (< size()) into `out`. NotFound past the last entry; Damaged or Io when its
  // block cannot be read.
  [[nodiscard]] Error EntryAt(uint64_t index, Entry& out);

  // Whether `a` and `b` (UTF-8) are the same key under the file's rules, as Lookup compares
  // keys; false when the file's encoding cannot hold either.
  [[nodiscard]] bool SameKey(std::string_view a, std::string_view b) const;

  // A compact dictionary's content (UTF-8) as a reader shows it: each style marker (a grave
  // accent, the style's number 1..255, a grave accent) replaced by the end text of the style
  // open before it and the begin text of its own, the last style closed at the end. Contents
  // of other files come back unchanged.
  [[nodiscard]] std::string ExpandStyles(std::string_view content) const;

  // A page of the entries whose key begins with `text` under the same rules, in file order:
  // at most `limit` entries from entry `from` on into `out` (replaced). `next` receives the
  // `from` of the next page, size() when there is no more. An empty page is not an error.
  [[nodiscard]] Error Prefix(std::string_view text, uint64_t from, size_t limit,
                             std::vector<Entry>& out, uint64_t& next);

  // The figures of the file. Reads every key block and the first bytes of every block;
  // Damaged or Io when one cannot be read.
  [[nodiscard]] Error Figures(FileFigures& out);

  // Calls `visit` with the index and the key (UTF-8) of every entry in file order until it
  // returns false. Reads the key blocks only, no content. The key is valid during the call.
  [[nodiscard]] Error ForEachKey(
      const std::function<bool(uint64_t index, std::string_view key)>& visit);

  // A page of all entries in file order: at most `count` from entry `from` on, into `out`
  // (replaced). Reads only the blocks the page lies in.
  [[nodiscard]] Error Entries(uint64_t from, size_t count, std::vector<Entry>& out);

  // Calls `visit` for every entry in file order until it returns false. The Entry passed is
  // valid during the call only.
  [[nodiscard]] Error ForEach(const std::function<bool(const Entry&)>& visit);

  // Like ForEach, with the key and the content as the file stores them, in its own encoding
  // (UTF-16LE or 8-bit), not converted: bytes no encoding defines are kept. A dictionary's
  // content loses its closing NUL unit, if it has one; an archive's resource is as stored.
  [[nodiscard]] Error ForEachStored(const std::function<bool(const Entry&)>& visit);

  // The header's style sheet in the file's own encoding, as a build of this file reads its
  // style file: UTF-16LE without a byte-order mark, or the 8-bit encoding. Empty when the
  // header has none. Unencodable when the 8-bit encoding cannot hold a character of it.
  [[nodiscard]] Error StoredStyleSheet(std::string& bytes) const;

  // The build's index and record block sizes in KiB that give the file's blocks, as
  // FileFigures has them (0 when none does). Reads the key blocks only.
  [[nodiscard]] Error BlockSizes(uint32_t& indexKiB, uint32_t& recordKiB);

  // The bytes of the resource stored under `key` ("\\img\\a.png" or "img/a.png"; compared
  // without case) of a data archive. NotThisKind for a dictionary; NotFound when absent.
  [[nodiscard]] Error Resource(std::string_view key, std::string& bytes);

  // Writes every resource of a data archive as a file under the folder `dir`, which is made
  // with its missing parents (as "unzip -d" does): "\\img\\a.png" becomes dir/img/a.png.
  // Nothing is ever written outside `dir`: a key that is an absolute path, holds a ".."
  // segment or a drive letter, or names no file, is refused, and folders on the way are
  // entered without following symbolic links. Returns Ok when every resource was written,
  // else the first problem: UnsafeKey, Exists (a file is there and `options.overwrite` is
  // off) or Io (a folder or file that cannot be made); each such resource is skipped and
  // the others are written. NotThisKind for a dictionary; Damaged or Io when the archive
  // cannot be read, which stops the extraction there.
  [[nodiscard]] Error Extract(const std::string& dir, const ExtractOptions& options = {});

  // Checks the whole file: every block's checksum, the key order and counts, the record
  // offsets. `threads` 0 means the number of cores. Damaged with the offset of the first
  // fault in file order. Like every call, it runs while no other call runs on this Reader.
  [[nodiscard]] Error Verify(unsigned threads = 0) const;

 private:
  friend struct ReaderEngine;  // the library's own way to the file reader behind
  struct Impl;
  explicit Reader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The keys of a dictionary as a word list shows them: each distinct key once (entries whose
// keys are the same under the file's rules share one row, shown by the first spelling in the
// file), in file order. Rows are read on demand: the list keeps a few numbers per key block
// and the rows of the last block read, so a file of millions of keys costs little memory.
//
// Threads: the list reads through its Reader and follows the Reader's rule: one thread at a
// time uses the list and the Reader together.
class QLX_API KeyList {
 public:
  // Counts the rows of the dictionary `reader` reads, reading every key block once. `reader`
  // must outlive the list. Null with `error` set (Damaged or Io) when a key block cannot be
  // read.
  [[nodiscard]] static std::unique_ptr<KeyList> Open(Reader& reader, Error& error);
  ~KeyList();
  KeyList(const KeyList&) = delete;
  KeyList& operator=(const KeyList&) = delete;

  // The number of rows.
  [[nodiscard]] uint64_t size() const;
  // The key of `row` (< size()) as UTF-8, into `key`. InvalidArgument past the last row;
  // Damaged or Io when its key block cannot be read.
  [[nodiscard]] Error KeyAt(uint64_t row, std::string& key);
  // The place of `word` (UTF-8) in key order: the first row whose key does not sort below
  // it; size() when every key sorts below it or the file's encoding cannot hold the word.
  [[nodiscard]] Error PlaceOf(std::string_view word, uint64_t& row);
  // Whether the key of `row` begins with `text` (UTF-8) under the file's rules; false past
  // the last row.
  [[nodiscard]] Error StartsWith(uint64_t row, std::string_view text, bool& starts);
  // Up to `before` keys of the rows ahead of `row` and up to `after` from `row` on, in order,
  // into `keys` (replaced).
  [[nodiscard]] Error KeysAround(uint64_t row, uint64_t before, uint64_t after,
                                std::vector<std::string>& keys);

 private:
  struct Impl;
  explicit KeyList(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qlx
