// Fuzz target of the line reader under every source reader, with small chunk and piece sizes
// so that pieces cross chunk boundaries, hit the piece limit and meet odd UTF-16 bytes. The
// pieces, offsets and end-of-file flags must match a plain split of the file.
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "sources/line_reader.h"

namespace qlx::fuzz {
namespace {

template <class C>
bool IsTerminatorLine(std::basic_string_view<C> piece) {
  const std::basic_string<C> mark = Units<C>("</>");
  return piece == mark || piece == mark + Units<C>("\r\n") || piece == mark + Units<C>("\n");
}

template <class C>
void CheckPieces(std::span<const uint8_t> bytes, size_t start, size_t chunkUnits,
                 size_t maxPieceUnits) {
  const MemoryStream memory(bytes);
  std::FILE* stream = memory.get();
  QLX_FUZZ_CHECK(stream != nullptr);
  QLX_FUZZ_CHECK(fseeko(stream, static_cast<off_t>(start), SEEK_SET) == 0);
  const std::basic_string<C> text = FileUnits<C>(bytes.subspan(start));
  {
    SourceLineReader<C> reader(stream, chunkUnits, maxPieceUnits);
    QLX_FUZZ_CHECK(reader.Offset() == start && !reader.AtEnd());
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = std::min(text.size(), pos + maxPieceUnits);
      const size_t lf = text.find(C{'\n'}, pos);
      if (lf != text.npos && lf < end) end = lf + 1;
      std::basic_string_view<C> expected = std::basic_string_view<C>(text).substr(pos, end - pos);
      const bool limited = end - pos == maxPieceUnits;
      const bool atEnd = end == text.size() && expected.back() != C{'\n'} && !limited;
      expected = expected.substr(0, expected.find(C{0}));
      std::basic_string_view<C> piece;
      QLX_FUZZ_CHECK(reader.ReadSourceLine(piece) == LineRead::Delivered);
      QLX_FUZZ_CHECK(piece == expected);
      QLX_FUZZ_CHECK(reader.Offset() == start + end * sizeof(C));
      QLX_FUZZ_CHECK(reader.AtEnd() == atEnd);
      QLX_FUZZ_CHECK(TrimLineEnd(piece) == std::min(piece.find(C{'\r'}), piece.find(C{'\n'})) ||
                     (TrimLineEnd(piece) == piece.size() &&
                      piece.find_first_of(Units<C>("\r\n")) == piece.npos));
      QLX_FUZZ_CHECK(IsEntryTerminator(piece) == IsTerminatorLine(piece));
      pos = end;
    }
    const std::basic_string<C> before = Units<C>("kept");
    std::basic_string_view<C> piece = before;
    QLX_FUZZ_CHECK(reader.ReadSourceLine(piece) == LineRead::NoData);
    QLX_FUZZ_CHECK(piece.data() == before.data() && reader.AtEnd());
    QLX_FUZZ_CHECK(reader.ReadSourceLine(piece) == LineRead::NoData);
    QLX_FUZZ_CHECK(reader.Offset() == start + text.size() * sizeof(C));
  }
}

}  // namespace
}  // namespace qlx::fuzz

// Byte 0: bit 0 the UTF-16 form; bits 1-7 the chunk size in units (1 to 128).
// Byte 1: the piece limit in units (1 to 256). Byte 2: the start offset in the file, taken
// modulo the body's size plus one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx::fuzz;
  Input input(data, size);
  const uint8_t bits = input.Byte();
  const size_t chunkUnits = 1 + (bits >> 1);
  const size_t maxPieceUnits = 1 + size_t{input.Byte()};
  const uint8_t startByte = input.Byte();
  const std::span<const uint8_t> body = input.Rest();
  const size_t start = startByte % (body.size() + 1);
  if (bits & 1) {
    CheckPieces<char16_t>(body, start, chunkUnits, maxPieceUnits);
  } else {
    CheckPieces<char>(body, start, chunkUnits, maxPieceUnits);
  }
  return 0;
}
