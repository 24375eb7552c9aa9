// Making the blocks every compressed unit of a dictionary file or data archive is stored in
// (their layout: layout/file_layout.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "layout/file_layout.h"
#include "qlx/builder.h"

namespace qlx {

// The deflate encoders behind type 2 blocks (Compression, qlx/builder.h). Each one writes an
// ordinary zlib stream that any inflater reads; they differ only in speed and size.
//   Standard: zlib, level 9, window 15, memory level 8, default strategy.
//   Fast:     libdeflate, level kFastLevel (drafts). On dictionary text about 1% larger than
//             Standard in about a third of its compression time; level 3 was nearly 3% larger.
//   Smallest: libdeflate, level kSmallestLevel (releases). About 5% smaller than Standard in
//             about four times its time.
inline constexpr int kFastLevel = 4;
inline constexpr int kSmallestLevel = 12;

// Makes blocks with one encoder, kept from block to block: setting up a deflate state costs
// more than compressing a small block, so a thread that compresses many blocks keeps one
// BlockEncoder. A kept state is reset before each block, so every block's bytes are the same
// as from a fresh encoder. Not for use by two threads at once.
class BlockEncoder {
 public:
  explicit BlockEncoder(Compression compression = Compression::Standard);
  ~BlockEncoder();
  BlockEncoder(const BlockEncoder&) = delete;
  BlockEncoder& operator=(const BlockEncoder&) = delete;

  // Compresses `size` bytes at `data` into a finished block (header + payload) in `out`.
  // Type 2 is a zlib stream made by this encoder; a payload larger than the input is replaced
  // by the stored bytes (type 0). Type 0 asked directly stores. Any other type, or a
  // compressor failure, returns false with `out` empty. The bytes depend only on the input,
  // the type and the compression choice.
  [[nodiscard]] bool Encode(const uint8_t* data, size_t size, uint32_t type,
                            std::vector<uint8_t>& out);

  struct State;  // the deflate state, made on first use (block_codec.cpp)

 private:
  bool MakeBlock(const uint8_t* data, size_t size, uint32_t type, std::vector<uint8_t>& out);

  Compression compression_;
  std::unique_ptr<State> state_;
};

// One block with an encoder of its own (BlockEncoder::Encode).
[[nodiscard]] bool CompressBlock(const uint8_t* data, size_t size, uint32_t type,
                                 std::vector<uint8_t>& out,
                                 Compression compression = Compression::Standard);

}  // namespace qlx
