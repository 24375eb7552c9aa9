// Extraction of a data archive's resources into files.
#include "reader/archive_extract.h"

#include <vector>

namespace qlx {

// A key that could leave the folder is reported and skipped, and the walk goes on; a content that
// cannot be read stops the walk.
ReadFault ExtractResources(QlxReader& reader, const OutputFolder& folder, const std::string& prefix,
                           bool overwrite,
                           const std::function<void(const ExtractProblem&)>& onProblem) {
  using Kind = ExtractProblem::Kind;
  // Holds the read failure that stopped the walk, since the callback can only answer false.
  ReadFault contentFault;
  std::vector<uint8_t> bytes;
  const ReadFault fault = reader.ForEachEntry([&](const EntryRef& e) {
    const std::string key = reader.ToUtf8(*e.key);
    std::vector<std::string> segments;
    std::string why;
    if (!SplitArchiveKey(key, segments, why)) {
      onProblem({Kind::RefusedKey, "refused key '" + key + "': " + why});
      return true;
    }
    // The prefix becomes the first folder segment under `folder`.
    if (!prefix.empty()) segments.insert(segments.begin(), prefix);
    contentFault = reader.ReadContent(e.recordOffset, e.contentSize, bytes);
    if (!contentFault.ok()) return false;
    std::string error;
    const FolderWrite written =
        folder.WriteFile(segments, std::string(bytes.begin(), bytes.end()), overwrite, error);
    if (written != FolderWrite::Written)
      onProblem({written == FolderWrite::Exists ? Kind::Exists : Kind::WriteFailed, error});
    return true;
  });
  // A fault of the walk itself comes first; otherwise the content fault, which stays ok when every
  // content was read.
  return fault.ok() ? contentFault : fault;
}

}  // namespace qlx
