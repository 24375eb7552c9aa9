// Entries handed over by the caller, key and HTML content, in place of a source file. They
// build the dictionary that the HTML text format builds from their equivalent text: for each
// pair, the key line, the content and a line break when the content is not empty, and the
// terminator line "</>", with CR LF line ends, in the build's encoding (UTF-16 with its
// byte-order mark).
#pragma once

#include <cstdio>
#include <string>

#include "common/progress.h"
#include "common/result_codes.h"
#include "format/build_job.h"

namespace qlx {

// The temporary file that holds the contents of a build's entries until the record section
// has read them back, so that no content stays in memory: in the target's folder (same file
// system, no size limit of a small /tmp), else in $TMPDIR, else in /tmp. The destructor
// removes it, whatever the build's outcome.
class EntrySpool {
 public:
  EntrySpool() = default;
  ~EntrySpool();
  EntrySpool(const EntrySpool&) = delete;
  EntrySpool& operator=(const EntrySpool&) = delete;

  // Creates the file for `targetPath` and opens it for writing; false, with `error` set,
  // when no folder takes it.
  bool Create(const std::string& targetPath, std::string& error);
  // Appends `size` bytes; false on a write error.
  bool Write(const void* bytes, size_t size);
  // Ends the writing; false when the data did not all reach the file.
  bool Close();
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};

// Loads the entries of `feed` into the job's store as the HTML text format would load their
// equivalent text: keys and sort keys in the job's encoding, and each content with CR LF in
// `spool` (created here), where the entry points as into a source file; the job's source
// becomes the spool. progress.total ends as the size of the equivalent text. A pair that has
// no equivalent text (an empty key, a key with a line break, a content with a "</>" line),
// or that the encoding cannot hold, fails as SourceError with the job's loadMessage naming
// the pair; so does a spool that cannot be written, and a feed that failed.
template <class C>
[[nodiscard]] SourceLoadResult LoadEntryFeed(BuildJob_T<C>& job, EntryFeed& feed, EntrySpool& spool,
                                             ConvertProgress& progress,
                                             const ProgressCallbackFn& callback);

}  // namespace qlx
