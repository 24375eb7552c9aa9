// Entries handed over by the caller, key and HTML content, in place of a source file. They
// build the dictionary that the HTML text format builds from their equivalent text: for each
// pair, the key line, the content and a line break when the content is not empty, and the
// terminator line "</>", with CR LF line ends, in the build's encoding (UTF-16 with its
// byte-order mark).
#pragma once

#include <string>

#include "common/progress.h"
#include "common/result_codes.h"
#include "format/build_job.h"

namespace qlx {

class EntryFeed {
 public:
  virtual ~EntryFeed() = default;
  // The next pair as UTF-8; false at the end. Called on the build's thread.
  [[nodiscard]] virtual bool Next(std::string& key, std::string& content) = 0;
  // After Next returned false: true when the feed ended because of a failure of its own (the
  // caller's iterator raised, say), which fails the build with `message`.
  [[nodiscard]] virtual bool Failed(std::string& message) const {
    (void)message;
    return false;
  }
};

// Loads the entries of `feed` into the job's store as the HTML text format would load their
// equivalent text: keys and sort keys in the job's encoding, contents held in memory with CR
// LF and the NUL unit. progress.total ends as the size of the equivalent text. A pair that has
// no equivalent text (an empty key, a key with a line break, a content with a "</>" line),
// or that the encoding cannot hold, fails as SourceError with the job's loadMessage naming
// the pair.
template <class C>
[[nodiscard]] SourceLoadResult LoadEntryFeed(BuildJob_T<C>& job, EntryFeed& feed,
                                             ConvertProgress& progress,
                                             const ProgressCallbackFn& callback);

}  // namespace qlx
