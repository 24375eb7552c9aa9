// build: writes a small dictionary from pairs the program makes itself, with no source file.
// An outside program of the library: it uses only <qlx/builder.h> and links libqlx.
//
//   build DICTIONARY.qlx      three fruit, keys compared without letter case
#include <qlx/builder.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: build DICTIONARY\n");
    return 2;
  }
  qlx::Request request;
  request.target = argv[1];
  request.title = "Fruit";
  qlx::Error error;
  std::unique_ptr<qlx::EntryWriter> writer =
      qlx::EntryWriter::Start(request, nullptr, nullptr, error);
  if (!writer) {
    std::fprintf(stderr, "build: %s\n", error.message.c_str());
    return 1;
  }
  const char* const pairs[][2] = {
      {"Apple", "<b>red</b>"}, {"banana", "yellow"}, {"cherry", "<i>dark</i> red"}};
  for (const auto& pair : pairs) {
    if (writer->Add(pair[0], pair[1])) break;  // the build ended early: Finish tells why
  }
  const qlx::Outcome outcome = writer->Finish();
  if (!outcome.ok()) {
    std::fprintf(stderr, "build: %s\n", outcome.error.message.c_str());
    return 1;
  }
  std::printf("%llu entries, %llu bytes\n",
              static_cast<unsigned long long>(outcome.statistics.entries),
              static_cast<unsigned long long>(outcome.statistics.bytesOut));
  return 0;
}
