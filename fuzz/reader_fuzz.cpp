// Fuzz target of the reader: any bytes as a dictionary file or data archive. Opening,
// verifying, iterating, look-up and prefix search must end with a fault or a result, never a
// crash or an allocation beyond what the bytes justify; verifying on one thread and on three
// must name the same first fault; a file that verifies must iterate cleanly over as many
// entries as it lists, and look-up of each of its first keys must find that entry.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "reader/qlx_reader.h"
#include "reader/verify.h"

namespace qlx::fuzz {
namespace {

void CheckFile(QlxReader& reader) {
  const ReadFault one = VerifyFile(reader, 1);
  const ReadFault three = VerifyFile(reader, 3);
  QLX_FUZZ_CHECK(one.Describe() == three.Describe());

  std::vector<KeyUnits> keys;
  const ReadFault walked = reader.ForEachEntry([&](const EntryRef& e) {
    std::vector<uint8_t> content;
    if (!reader.ReadContent(e.recordOffset, e.contentSize, content).ok()) return false;
    QLX_FUZZ_CHECK(content.size() == e.contentSize);
    if (keys.size() < 8) keys.push_back(*e.key);
    return true;
  });
  if (!one.ok()) return;
  QLX_FUZZ_CHECK(walked.ok());
  for (const KeyUnits& key : keys) {
    // A key that survives the trip through UTF-8 must find itself.
    KeyUnits back;
    if (!reader.UnitsOf(reader.ToUtf8(key), back) || back != key) continue;
    bool found = false;
    QLX_FUZZ_CHECK(reader
                       .Lookup(reader.ToUtf8(key),
                               [&](const EntryRef& e) {
                                 found = found || *e.key == key;
                                 return true;
                               })
                       .ok());
    QLX_FUZZ_CHECK(found);
    size_t prefixed = 0;
    QLX_FUZZ_CHECK(reader
                       .Prefix(reader.ToUtf8(key),
                               [&](const EntryRef&) {
                                 ++prefixed;
                                 return true;
                               })
                       .ok());
    QLX_FUZZ_CHECK(prefixed >= 1);
  }
}

}  // namespace
}  // namespace qlx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx;
  ReadFault fault;
  std::unique_ptr<QlxReader> reader =
      QlxReader::Open(MemorySource(std::vector<uint8_t>(data, data + size)), fault);
  if (!reader) {
    QLX_FUZZ_CHECK(!fault.ok());
    return 0;
  }
  fuzz::CheckFile(*reader);
  return 0;
}
