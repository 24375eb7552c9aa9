// The front end of source loading: opens the source, sets the job's flags for its format and
// hands the file to the format's reader, both found in the source format table.
#include "sources/source_loader.h"

#include <new>
#include <string>

#include "io/read_file.h"
#include "sources/reader_support.h"
#include "sources/source_formats.h"

namespace qlx {
namespace {

// The row of a source format; nullptr for a format without a reader.
const SourceFormatRow* RowOf(int32_t sourceFormat) { return SourceFormatOf(sourceFormat); }

template <class C>
SourceReader<C> ReaderOf(const SourceFormatRow& row) {
  if constexpr (sizeof(C) == 1) {
    return row.read8;
  } else {
    return row.read16;
  }
}

// Size of the open file in bytes, leaving it at its start; -1 when it cannot be measured.
int64_t MeasureFile(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t size = ftello(file);
  if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

// The job's flags that follow from its source format, set even when the source cannot be
// opened.
template <class C>
void SetFormatFlags(BuildJob_T<C>& job) {
  const SourceFormatRow* row = RowOf(job.sourceFormat);
  job.phonetic = row && row->phonetic;
  job.compact = row && row->compact;
  job.storedFormat = row ? row->storedFormat : 0;
}

}  // namespace

template <class C>
SourceLoadResult LoadDictSource(BuildJob_T<C>& job, ConvertProgress& progress,
                                const ProgressCallbackFn& callback) {
  progress.Clear();
  SetFormatFlags(job);
  const UniqueFile file = OpenForReading(job.sourcePath, NamedPipe::Refuse);
  if (!file) return SourceLoadResult::OpenFailed;
  return LoadDictSourceFrom(job, file.get(), progress, callback);
}

template <class C>
SourceLoadResult LoadDictSourceFrom(BuildJob_T<C>& job, std::FILE* source,
                                    ConvertProgress& progress, const ProgressCallbackFn& callback) {
  progress.Clear();
  SetFormatFlags(job);
  const int64_t size = MeasureFile(source);
  const SourceFormatRow* row = RowOf(job.sourceFormat);
  // DSL and XDXF name the file that holds nothing.
  if (size == 0 && row != nullptr && row->emptyFails) {
    job.loadMessage = "The source file " + job.sourcePath + " is empty";
    return SourceLoadResult::SourceError;
  }
  if (size <= 0) return SourceLoadResult::ReadFailed;
  progress.total = static_cast<uint64_t>(size);

  if (!row) return SourceLoadResult::UnsupportedFormat;
  job.contentsInMemory = row->contentsInMemory;
  if (row->converted && job.codePage != 65001 && job.codePage != kCodePageUtf16) {
    job.loadMessage = std::string("The ") + row->name + " format is built in UTF-8 or UTF-16 only";
    return SourceLoadResult::SourceError;
  }
  try {
    return ReaderOf<C>(*row)(job, source, progress, callback);
  } catch (const std::bad_alloc&) {
    return SourceLoadResult::ReadFailed;
  }
}

template SourceLoadResult LoadDictSource<char>(BuildJob_T<char>&, ConvertProgress&,
                                               const ProgressCallbackFn&);
template SourceLoadResult LoadDictSourceFrom<char>(BuildJob_T<char>&, std::FILE*, ConvertProgress&,
                                                   const ProgressCallbackFn&);
template SourceLoadResult LoadDictSourceFrom<char16_t>(BuildJob_T<char16_t>&, std::FILE*,
                                                       ConvertProgress&, const ProgressCallbackFn&);
template SourceLoadResult LoadDictSource<char16_t>(BuildJob_T<char16_t>&, ConvertProgress&,
                                                   const ProgressCallbackFn&);

}  // namespace qlx
