// The front end of source loading: opens the source, sets the job's flags for its format and
// hands the file to the format's reader.
#include "sources/source_loader.h"

#include <new>

#include "sources/reader_support.h"

namespace qlx {
namespace {

template <class C>
using Reader = SourceLoadResult (*)(BuildJob_T<C>&, std::FILE*, ConvertProgress&,
                                    const ProgressCallbackFn&);

// The reader of a source format, and whether its entries hold their contents; a format
// without a reader gives nullptr.
template <class C>
Reader<C> ReaderOf(int32_t sourceFormat, bool& contentsInMemory) {
  switch (sourceFormat) {
    case kFormatSugarDict:
    case kFormatSugarDictPhonetic:
      contentsInMemory = true;
      return &ReadSugarDictSource<C>;
    case kFormatQuollaCompact:
    case kFormatQuollaHtml:
      contentsInMemory = false;
      return &ReadTextSource<C>;
    case kFormatKDic:
      contentsInMemory = true;
      return &ReadKDicSource<C>;
    default:
      return nullptr;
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
  const int32_t format = job.sourceFormat;
  job.phonetic = format == kFormatSugarDictPhonetic;
  job.compact = format == kFormatSugarDict || format == kFormatQuollaCompact ||
                format == kFormatSugarDictPhonetic || format == kFormatKDic;
}

}  // namespace

template <class C>
SourceLoadResult LoadDictSource(BuildJob_T<C>& job, ConvertProgress& progress,
                                const ProgressCallbackFn& callback) {
  progress.Clear();
  SetFormatFlags(job);
  const UniqueFile file = OpenSourceFile(job.sourcePath);
  if (!file) return SourceLoadResult::OpenFailed;
  return LoadDictSourceFrom(job, file.get(), progress, callback);
}

template <class C>
SourceLoadResult LoadDictSourceFrom(BuildJob_T<C>& job, std::FILE* source,
                                    ConvertProgress& progress, const ProgressCallbackFn& callback) {
  progress.Clear();
  SetFormatFlags(job);
  const int64_t size = MeasureFile(source);
  if (size <= 0) return SourceLoadResult::ReadFailed;
  progress.total = static_cast<uint64_t>(size);

  bool contentsInMemory = false;
  const Reader<C> reader = ReaderOf<C>(job.sourceFormat, contentsInMemory);
  if (!reader) return SourceLoadResult::UnsupportedFormat;
  job.contentsInMemory = contentsInMemory;
  try {
    return reader(job, source, progress, callback);
  } catch (const std::bad_alloc&) {
    return SourceLoadResult::ReadFailed;
  }
}

template SourceLoadResult LoadDictSource<char>(BuildJob_T<char>&, ConvertProgress&,
                                               const ProgressCallbackFn&);
template SourceLoadResult LoadDictSourceFrom<char>(BuildJob_T<char>&, std::FILE*,
                                                   ConvertProgress&, const ProgressCallbackFn&);
template SourceLoadResult LoadDictSourceFrom<char16_t>(BuildJob_T<char16_t>&, std::FILE*,
                                                       ConvertProgress&,
                                                       const ProgressCallbackFn&);
template SourceLoadResult LoadDictSource<char16_t>(BuildJob_T<char16_t>&, ConvertProgress&,
                                                   const ProgressCallbackFn&);

}  // namespace qlx
