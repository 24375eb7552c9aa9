// The whole-file check. Links need every key before the first content is read, so the key
// blocks are read first into a table of sort-key hashes; then each entry's content is read
// once, in file order. Repeated entries are found from a hash of key and content per entry;
// only entries whose hashes collide are read again to compare them byte for byte.
#include "check/dictionary_check.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/utf.h"
#include "text/sort_key.h"

namespace qlx {
namespace {

// A 64-bit hash of bytes (MurmurHash64A's mixing), continuing from `seed`.
uint64_t HashBytes(const void* data, size_t size, uint64_t seed) {
  constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
  constexpr int r = 47;
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t h = seed ^ (size * m);
  for (; size >= 8; p += 8, size -= 8) {
    uint64_t k;
    std::memcpy(&k, p, 8);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  uint64_t tail = 0;
  for (size_t i = 0; i < size; ++i) tail |= uint64_t{p[i]} << (8 * i);
  if (size > 0) {
    h ^= tail;
    h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

uint64_t HashUnits(const KeyUnits& units) {
  return HashBytes(units.data(), units.size() * sizeof(char16_t), 0x9e3779b97f4a7c15ULL);
}

// The sort keys of every key, as hashes: a word whose sort key's hash is absent matches no
// key. Two different sort keys share a 64-bit hash with odds of about one in 10^12 for a
// few million keys and links.
class KeyTable {
 public:
  ReadFault Load(QlxReader& reader) {
    hashes_.reserve(static_cast<size_t>(reader.entryCount()));
    for (size_t b = 0; b < reader.keyBlocks().size(); ++b) {
      std::shared_ptr<const std::vector<KeyEntry>> entries;
      if (ReadFault fault = reader.LoadKeyBlock(b, entries); !fault.ok()) return fault;
      for (const KeyEntry& entry : *entries)
        hashes_.push_back(HashUnits(reader.SortKeyOf(entry.key)));
    }
    std::sort(hashes_.begin(), hashes_.end());
    hashes_.erase(std::unique(hashes_.begin(), hashes_.end()), hashes_.end());
    return {};
  }

  bool Has(const QlxReader& reader, std::string_view word) const {
    KeyUnits units;
    if (!reader.UnitsOf(word, units)) return false;  // the code page cannot hold it
    return std::binary_search(hashes_.begin(), hashes_.end(), HashUnits(reader.SortKeyOf(units)));
  }

 private:
  std::vector<uint64_t> hashes_;
};

std::string LinkReference(std::string_view word) { return "entry://" + std::string(word); }

// One entry read again: its key, record offset and stored content.
struct EntryCopy {
  uint64_t index = 0, offset = 0;
  KeyUnits key;
  std::vector<uint8_t> content;
};

size_t BlockOf(const QlxReader& reader, uint64_t index) {
  const auto& blocks = reader.keyBlocks();
  auto it = std::upper_bound(blocks.begin(), blocks.end(), index,
                             [](uint64_t i, const KeyBlockInfo& b) { return i < b.firstEntry; });
  return static_cast<size_t>(it - blocks.begin()) - 1;
}

ReadFault ReadEntry(QlxReader& reader, uint64_t index, EntryCopy& out) {
  const size_t b = BlockOf(reader, index);
  std::shared_ptr<const std::vector<KeyEntry>> entries;
  if (ReadFault fault = reader.LoadKeyBlock(b, entries); !fault.ok()) return fault;
  const size_t i = static_cast<size_t>(index - reader.keyBlocks()[b].firstEntry);
  out.index = index;
  out.offset = (*entries)[i].recordOffset;
  out.key = (*entries)[i].key;
  uint64_t end = reader.recordStreamSize();
  if (i + 1 < entries->size()) {
    end = (*entries)[i + 1].recordOffset;
  } else if (b + 1 < reader.keyBlocks().size()) {
    if (ReadFault fault = reader.LoadKeyBlock(b + 1, entries); !fault.ok()) return fault;
    end = entries->front().recordOffset;
  }
  if (end < out.offset)
    return Fault("key block " + std::to_string(b), 0, "record offset goes backwards");
  return reader.ReadContent(out.offset, end - out.offset, out.content);
}

class Checker {
 public:
  Checker(QlxReader& reader, ArchiveKeys* archive, CheckResult& result)
      : reader_(reader), archive_(archive), result_(result) {}

  ReadFault Run() {
    if (ReadFault fault = keys_.Load(reader_); !fault.ok()) return fault;
    contentHashes_.reserve(static_cast<size_t>(reader_.entryCount()));
    ReadFault contentFault;
    ReadFault fault = reader_.ForEachEntry([&](const EntryRef& e) {
      contentFault = reader_.ReadContent(e.recordOffset, e.contentSize, content_);
      if (!contentFault.ok()) return false;
      Entry(e);
      return true;
    });
    if (fault.ok()) fault = contentFault;
    if (fault.ok()) fault = FindRepeated();
    return fault;
  }

 private:
  void Entry(const EntryRef& e) {
    contentHashes_.push_back(HashBytes(content_.data(), content_.size(), HashUnits(*e.key)));
    const bool wide = reader_.header().unitSize == 2;
    const bool blank = wide ? IsBlankContent(Units<char16_t>()) : IsBlankContent(Units<char>());
    if (blank) Add(FindingKind::EmptyContent, e, "");
    if (wide)
      ScanContent(Units<char16_t>(), reader_, scan_);
    else
      ScanContent(Units<char>(), reader_, scan_);
    for (ContentReference& ref : scan_.references) Reference(e, ref);
    for (HtmlImbalance& imbalance : scan_.imbalances)
      Add(FindingKind::BrokenHtml, e, std::move(imbalance.tag));
  }

  // The content as code units without its NUL unit; `units16_` holds the UTF-16 form.
  template <class C>
  std::basic_string_view<C> Units() {
    size_t count = content_.size() / sizeof(C);
    if constexpr (sizeof(C) == 1) {
      if (count > 0 && content_[count - 1] == 0) --count;
      return {reinterpret_cast<const char*>(content_.data()), count};
    } else {
      units16_.resize(count);
      for (size_t i = 0; i < count; ++i)
        units16_[i] = static_cast<char16_t>(content_[2 * i] | (content_[2 * i + 1] << 8));
      if (!units16_.empty() && units16_.back() == 0) units16_.pop_back();
      return units16_;
    }
  }

  void Reference(const EntryRef& e, ContentReference& ref) {
    if (ref.kind == ReferenceKind::Link) {
      if (!keys_.Has(reader_, ref.name)) Add(FindingKind::BrokenLink, e, LinkReference(ref.name));
    } else if (archive_ == nullptr || !archive_->Use(ref.name)) {
      Add(FindingKind::MissingMedia, e, std::move(ref.name));
    }
  }

  void Add(FindingKind kind, const EntryRef& e, std::string reference) {
    if (keyIndex_ != e.index || keyText_.empty()) {
      keyIndex_ = e.index;
      keyText_ = reader_.ToUtf8(*e.key);
    }
    result_.findings[static_cast<size_t>(kind)].push_back(
        {kind, keyText_, e.index, std::move(reference), e.recordOffset, 0});
  }

  // Entries sharing a hash of key and content are read again and compared; each later copy
  // of an earlier entry is a finding.
  ReadFault FindRepeated() {
    std::vector<uint64_t> sorted = contentHashes_;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint64_t> shared;
    for (size_t i = 1; i < sorted.size(); ++i)
      if (sorted[i] == sorted[i - 1] && (shared.empty() || shared.back() != sorted[i]))
        shared.push_back(sorted[i]);
    std::vector<uint64_t>().swap(sorted);
    // The entries of every shared hash, grouped by hash and in file order within a group.
    std::vector<std::pair<uint64_t, uint64_t>> members;
    for (uint64_t i = 0; i < contentHashes_.size(); ++i)
      if (std::binary_search(shared.begin(), shared.end(), contentHashes_[i]))
        members.emplace_back(contentHashes_[i], i);
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Finding>& out = result_.findings[static_cast<size_t>(FindingKind::RepeatedEntry)];
    for (size_t from = 0; from < members.size();) {
      size_t to = from;
      while (to < members.size() && members[to].first == members[from].first) ++to;
      if (ReadFault fault = CompareGroup(members, from, to, out); !fault.ok()) return fault;
      from = to;
    }
    std::sort(out.begin(), out.end(),
              [](const Finding& a, const Finding& b) { return a.index < b.index; });
    return {};
  }

  ReadFault CompareGroup(const std::vector<std::pair<uint64_t, uint64_t>>& members, size_t from,
                         size_t to, std::vector<Finding>& out) {
    std::vector<EntryCopy> firsts;  // one per distinct entry of the group
    for (size_t m = from; m < to; ++m) {
      EntryCopy copy;
      if (ReadFault fault = ReadEntry(reader_, members[m].second, copy); !fault.ok()) return fault;
      auto same = std::find_if(firsts.begin(), firsts.end(), [&](const EntryCopy& f) {
        return f.key == copy.key && f.content == copy.content;
      });
      if (same == firsts.end()) {
        firsts.push_back(std::move(copy));
      } else {
        out.push_back({FindingKind::RepeatedEntry, reader_.ToUtf8(copy.key), copy.index, "",
                       copy.offset, same->index});
      }
    }
    return {};
  }

  QlxReader& reader_;
  ArchiveKeys* archive_;
  CheckResult& result_;
  KeyTable keys_;
  std::vector<uint64_t> contentHashes_;  // by entry index
  std::vector<uint8_t> content_;
  std::u16string units16_;
  ContentScan scan_;
  uint64_t keyIndex_ = 0;
  std::string keyText_;
};

}  // namespace

uint64_t CheckResult::Errors() const {
  return Of(FindingKind::BrokenLink).size() + Of(FindingKind::MissingMedia).size();
}

uint64_t CheckResult::Warnings() const {
  uint64_t total = 0;
  for (const auto& list : findings) total += list.size();
  return total - Errors();
}

std::u16string ArchiveKeys::MatchForm(std::u16string name) {
  std::replace(name.begin(), name.end(), u'/', u'\\');
  if (!name.empty() && name.front() == u'\\') name.erase(0, 1);
  return MakeSortKey<char16_t>(name, 1200, true, false);
}

ReadFault ArchiveKeys::Load(QlxReader& archive) {
  for (size_t b = 0; b < archive.keyBlocks().size(); ++b) {
    std::shared_ptr<const std::vector<KeyEntry>> entries;
    if (ReadFault fault = archive.LoadKeyBlock(b, entries); !fault.ok()) return fault;
    for (size_t i = 0; i < entries->size(); ++i) {
      const KeyEntry& entry = (*entries)[i];
      const auto [it, added] =
          groups_.emplace(MatchForm(entry.key), static_cast<uint32_t>(groups_.size()));
      if (added) used_.push_back(false);
      files_.push_back({archive.keyBlocks()[b].firstEntry + i, entry.recordOffset, it->second,
                        archive.ToUtf8(entry.key)});
    }
  }
  return {};
}

bool ArchiveKeys::Holds(std::string_view name) const {
  return groups_.count(MatchForm(Utf8ToUtf16(name))) > 0;
}

bool ArchiveKeys::Use(std::string_view name) {
  const auto it = groups_.find(MatchForm(Utf8ToUtf16(name)));
  if (it == groups_.end()) return false;
  used_[it->second] = true;
  return true;
}

std::vector<Finding> ArchiveKeys::Unused() const {
  std::vector<Finding> out;
  for (const File& file : files_)
    if (!used_[file.group])
      out.push_back({FindingKind::UnusedFile, file.key, file.index, "", file.offset, 0});
  return out;
}

bool HasEntry(QlxReader& dictionary, std::string_view word) {
  bool found = false;
  const ReadFault fault = dictionary.Lookup(word, [&](const EntryRef&) {
    found = true;
    return false;
  });
  return fault.ok() && found;
}

std::vector<ContentProblem> FindContentProblems(
    const std::vector<uint8_t>& stored, const QlxReader& reader,
    const std::function<bool(std::string_view)>& linkExists,
    const std::function<bool(std::string_view)>& mediaExists) {
  std::vector<ContentProblem> out;
  try {
    ContentScan scan;
    ScanStoredContent(stored, reader, scan);
    for (ContentReference& ref : scan.references) {
      if (ref.kind == ReferenceKind::Link && !linkExists(ref.name))
        out.push_back({FindingKind::BrokenLink, LinkReference(ref.name), ref.at});
      else if (ref.kind == ReferenceKind::Media && !(mediaExists && mediaExists(ref.name)))
        out.push_back({FindingKind::MissingMedia, std::move(ref.name), ref.at});
    }
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

ReadFault CheckDictionary(QlxReader& dictionary, QlxReader* archive, CheckResult& result) {
  result = CheckResult{};
  result.hasArchive = archive != nullptr;
  try {
    ArchiveKeys keys;
    if (archive != nullptr) {
      if (ReadFault fault = keys.Load(*archive); !fault.ok()) return fault;
    }
    Checker checker(dictionary, archive != nullptr ? &keys : nullptr, result);
    if (ReadFault fault = checker.Run(); !fault.ok()) return fault;
    if (archive != nullptr)
      result.findings[static_cast<size_t>(FindingKind::UnusedFile)] = keys.Unused();
  } catch (const std::bad_alloc&) {
    return Fault("file", 0, "out of memory");
  }
  return {};
}

}  // namespace qlx
