// lookup: prints the entries of a word in a dictionary, or the words that begin with it.
// An outside program of the library: it uses only <qlx/reader.h> and links libqlx.
//
//   lookup DICTIONARY.qlx WORD        the entries of WORD
//   lookup DICTIONARY.qlx --prefix P  up to 20 keys that begin with P
#include <qlx/reader.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const bool prefix = argc == 4 && std::string(argv[2]) == "--prefix";
  if (argc != 3 && !prefix) {
    std::fprintf(stderr, "usage: lookup DICTIONARY WORD | lookup DICTIONARY --prefix TEXT\n");
    return 2;
  }
  qlx::Error error;
  std::unique_ptr<qlx::Reader> dictionary = qlx::Reader::Open(argv[1], error);
  if (!dictionary) {
    std::fprintf(stderr, "lookup: %s (%s)\n", error.message.c_str(), qlx::ErrorCodeName(error.code));
    return 1;
  }
  std::vector<qlx::Entry> entries;
  uint64_t next = 0;
  error = prefix ? dictionary->Prefix(argv[3], 0, 20, entries, next)
                 : dictionary->Lookup(argv[2], entries);
  if (error) {
    std::fprintf(stderr, "lookup: %s (%s)\n", error.message.c_str(), qlx::ErrorCodeName(error.code));
    return 1;
  }
  std::printf("%s: %llu entries\n", dictionary->header().title.c_str(),
              static_cast<unsigned long long>(dictionary->size()));
  for (const qlx::Entry& entry : entries) {
    if (prefix) std::printf("%s\n", entry.key.c_str());
    else std::printf("%s\n%s\n", entry.key.c_str(), entry.content.c_str());
  }
  return 0;
}
