// The lines of DSL bytes.
#include "sources/dsl_bytes.h"

#include <algorithm>
#include <cstring>

#include "sources/dsl_text.h"

namespace qlx {
namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;
// The first read asks for less, so that a small source gets no 1 MiB buffer.
constexpr size_t kFirstChunkBytes = size_t{64} << 10;
constexpr size_t kHeadBytes = 4;

}  // namespace

bool DslLineStream::Refill() {
  if (eof_ || failed_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    bufferOffset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  // After a short read (the end of a small file, mostly) the room left is used before the
  // buffer grows.
  const size_t chunk = buffer_.empty() ? kFirstChunkBytes : kChunkBytes;
  const size_t room = buffer_.size() - end_;
  if (room < chunk && !(lastShort_ && room > 0))
    buffer_.resize(std::max(buffer_.size() * 2, end_ + chunk));
  const size_t asked = buffer_.size() - end_;
  size_t got = 0;
  if (!bytes_.Next(buffer_.data() + end_, asked, got)) {
    failed_ = true;
    return false;
  }
  lastShort_ = got < asked;
  end_ += got;
  if (got == 0) eof_ = true;
  return got > 0;
}

bool DslLineStream::Start() {
  while (end_ - begin_ < kHeadBytes && Refill()) {
  }
  return !failed_;
}

std::string_view DslLineStream::head() const { return {buffer_.data() + begin_, end_ - begin_}; }

void DslLineStream::Begin(const DslDecoder& decoder, size_t count) {
  decoder_ = &decoder;
  begin_ += std::min(count, end_ - begin_);
}

bool DslLineStream::Next(std::string_view& line) {
  const size_t unit = decoder_->unitBytes();
  size_t searched = 0;  // bytes of the pending line searched already, whole units
  for (;;) {
    const std::string_view pending(buffer_.data() + begin_, end_ - begin_);
    const size_t end = decoder_->FindLineEnd(pending, searched);
    if (std::min(end, pending.size()) > longest_) {
      tooLong_ = true;
      return false;
    }
    if (end != std::string_view::npos) {
      line = pending.substr(0, end);
      lineOffset_ = bufferOffset_ + begin_;
      begin_ += end;
      return true;
    }
    searched = pending.size() / unit * unit;
    if (!Refill()) break;
  }
  if (failed_ || begin_ == end_) return false;
  line = std::string_view(buffer_.data() + begin_, end_ - begin_);
  lineOffset_ = bufferOffset_ + begin_;
  begin_ = end_;
  return true;
}

}  // namespace qlx
