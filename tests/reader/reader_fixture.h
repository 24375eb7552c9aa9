// Fixtures of the reader tests: dictionary files built by the engine from a source written
// in the test, and files put together by hand, block by block, the way another writer of
// the same format might (other cutting, stored blocks, attributes in another order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "driver/driver.h"
#include "format/block_codec.h"
#include "support/temp_dir.h"

namespace qlx::test {

// One entry of a hand-made file: key and content as stored bytes (terminators included in
// the content when the file is a dictionary).
struct RawEntry {
  std::string key;      // stored bytes of the key, without terminator
  std::string sortKey;  // stored bytes of its sort key, without terminator
  std::string content;
};

// How a hand-made file is laid out.
struct RawLayout {
  std::u16string headerText;
  unsigned unitSize = 1;
  std::vector<size_t> keyBlockEnds;       // entry index one past each key block's last
  std::vector<uint64_t> recordBlockEnds;  // stream offset one past each record block's end
  uint32_t blockType = 2;                 // 0 stored, 2 zlib for every block
};

namespace fixture_detail {

class QuietReporter : public BuildReporter {
 public:
  void AppendLog(std::string_view text) override { log += text; }
  void SetProgress(uint32_t) override {}
  void ShowMessage(std::string_view text) override { log += text; }
  std::string log;
};

inline std::vector<uint8_t> Block(const std::string& bytes, uint32_t type) {
  std::vector<uint8_t> out;
  const bool made =
      CompressBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), type, out);
  return made ? out : std::vector<uint8_t>{};
}

inline void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace fixture_detail

inline bool BuildQuietly(const BuildRequest& request) {
  fixture_detail::QuietReporter reporter;
  return RunBuild(request, reporter).verdict == BuildVerdict::Succeeded;
}

// A request that builds dir/src.txt, a Quolla HTML source in UTF-8, into dir/out.qlx; the
// caller adds a data folder and other choices.
inline BuildRequest HtmlUtf8Request(const TempDir& dir) {
  BuildRequest request;
  request.sourcePath = dir.File("src.txt");
  request.targetPath = dir.File("out.qlx");
  request.sourceFormat = kFormatQuollaHtml;
  request.encodingItem = kEncodingUtf8;
  return request;
}

inline std::vector<uint8_t> MakeRawFile(const std::vector<RawEntry>& entries,
                                        const RawLayout& layout) {
  const std::string nul(layout.unitSize, '\0');
  std::vector<uint8_t> file;
  // Header: BE32 length, UTF-16LE text + NUL unit, LE32 Adler-32.
  std::vector<uint8_t> text;
  for (char16_t unit : layout.headerText) {
    text.push_back(static_cast<uint8_t>(unit));
    text.push_back(static_cast<uint8_t>(unit >> 8));
  }
  text.push_back(0);
  text.push_back(0);
  AppendBE32(file, static_cast<uint32_t>(text.size()));
  fixture_detail::Append(file, text);
  AppendLE32(file, Adler32(text.data(), text.size()));

  // Record offsets and key blocks.
  std::vector<uint64_t> offsets;
  std::string stream;
  for (const RawEntry& e : entries) {
    offsets.push_back(stream.size());
    stream += e.content;
  }
  std::string info;
  std::vector<uint8_t> keyBlocks;
  size_t first = 0;
  auto put64 = [](std::string& s, uint64_t v) {
    for (int i = 7; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto put16 = [](std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
  };
  for (size_t end : layout.keyBlockEnds) {
    std::string block;
    for (size_t i = first; i < end; ++i) {
      put64(block, offsets[i]);
      block += entries[i].key + nul;
    }
    const std::vector<uint8_t> packed = fixture_detail::Block(block, layout.blockType);
    put64(info, end - first);
    put16(info, static_cast<uint16_t>(entries[first].sortKey.size() / layout.unitSize));
    info += entries[first].sortKey + nul;
    put16(info, static_cast<uint16_t>(entries[end - 1].sortKey.size() / layout.unitSize));
    info += entries[end - 1].sortKey + nul;
    put64(info, packed.size());
    put64(info, block.size());
    fixture_detail::Append(keyBlocks, packed);
    first = end;
  }
  const std::vector<uint8_t> infoBlock = fixture_detail::Block(info, layout.blockType);
  std::vector<uint8_t> keyHeader;
  AppendBE64(keyHeader, layout.keyBlockEnds.size());
  AppendBE64(keyHeader, entries.size());
  AppendBE64(keyHeader, info.size());
  AppendBE64(keyHeader, infoBlock.size());
  AppendBE64(keyHeader, keyBlocks.size());
  AppendBE32(keyHeader, Adler32(keyHeader.data(), keyHeader.size()));
  fixture_detail::Append(file, keyHeader);
  fixture_detail::Append(file, infoBlock);
  fixture_detail::Append(file, keyBlocks);

  // Record section.
  std::vector<uint8_t> recordInfo, recordBlocks;
  uint64_t from = 0;
  for (uint64_t end : layout.recordBlockEnds) {
    const std::vector<uint8_t> packed =
        fixture_detail::Block(stream.substr(from, end - from), layout.blockType);
    AppendBE64(recordInfo, packed.size());
    AppendBE64(recordInfo, end - from);
    fixture_detail::Append(recordBlocks, packed);
    from = end;
  }
  AppendBE64(file, layout.recordBlockEnds.size());
  AppendBE64(file, entries.size());
  AppendBE64(file, recordInfo.size());
  AppendBE64(file, recordBlocks.size());
  fixture_detail::Append(file, recordInfo);
  fixture_detail::Append(file, recordBlocks);
  return file;
}

}  // namespace qlx::test
