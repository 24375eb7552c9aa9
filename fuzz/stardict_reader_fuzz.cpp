// Fuzz target of the StarDict reader (format 122). The input holds the .ifo, the .idx, the
// .syn and the data; they are written beside each other and loaded by the .ifo's name. Every
// load is checked against a plain model of the format: the first fault and its message, or
// the entries of the records and synonyms with their keys, positions and produced contents,
// the .ifo's title and description, and the load's notes.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "converted_fuzz_support.h"
#include "io/dictzip.h"
#include "sources/source_formats.h"
#include "sources/xdxf_article.h"

namespace qlx::fuzz {
namespace {

// The first line of the .ifo must equal this once spaces and CRs are trimmed from both ends; bit 6
// of the option byte also puts it, with an LF, before the .ifo bytes.
constexpr std::string_view kMagic = "StarDict's dict ifo file";

// Reinterprets the bytes as characters without copying, so the view is valid only while the span's
// storage lives.
std::string_view View(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Folds the bytes most significant first; for example 00 00 01 02 gives 258. Every caller passes 4
// or 8 bytes, so nothing is shifted out of the 64 bits.
uint64_t BigEndian(std::string_view bytes) {
  uint64_t value = 0;
  for (const char c : bytes) value = (value << 8) | static_cast<uint8_t>(c);
  return value;
}

// Only spaces and CRs are trimmed, not tabs; lines are split on LF alone, so a CRLF line still
// ends in CR until it is trimmed here.
std::string TrimBlanksAndCr(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\r')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\r')) --end;
  return std::string(text.substr(begin, end - begin));
}

// Accepts only a nonempty run of decimal digits, leading zeros allowed, with no sign or blanks.
// The range is checked after each digit, so "4294967296" fails at its last digit while the value
// still fits in 64 bits.
std::optional<uint32_t> Count(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// The fields of a record, or nullopt when one runs past its end.
std::optional<std::vector<std::pair<char, std::string>>> Fields(std::string_view record,
                                                                std::string_view sequence) {
  // With a sametypesequence, "mx" and the record "abc\0<k>" give m = "abc" and x = "<k>"; with
  // none, each field is led by its own type byte, and an empty record gives no fields.
  std::vector<std::pair<char, std::string>> fields;
  size_t i = 0;
  const auto one = [&](char type, bool last) {
    // The last field of a sametypesequence has no size and no NUL: it takes whatever is left of
    // the record, possibly nothing.
    if (last) {
      fields.emplace_back(type, std::string(record.substr(i)));
      i = record.size();
      return true;
    }
    // An upper-case type is a 4-byte big-endian size and then that many bytes; i never passes
    // record.size(), so the subtractions cannot wrap.
    if (type >= 'A' && type <= 'Z') {
      if (record.size() - i < 4) return false;
      const uint64_t size = BigEndian(record.substr(i, 4));
      i += 4;
      if (record.size() - i < size) return false;
      fields.emplace_back(type, std::string(record.substr(i, size)));
      i += size;
      return true;
    }
    // Any other type byte is text ended by a NUL, which is skipped; no NUL before the end of the
    // record is a fault.
    size_t j = i;
    while (j < record.size() && record[j] != '\0') ++j;
    if (j == record.size()) return false;
    fields.emplace_back(type, std::string(record.substr(i, j - i)));
    i = j + 1;
    return true;
  };
  if (!sequence.empty()) {
    for (size_t k = 0; k < sequence.size(); ++k)
      if (!one(sequence[k], k + 1 == sequence.size())) return std::nullopt;
    return fields;
  }
  while (i < record.size()) {
    const char type = record[i++];
    if (!one(type, false)) return std::nullopt;
  }
  return fields;
}

// Pango markup, one character at a time: in a start tag "<span" followed by a blank, "/" or
// ">", up to its ">", each ` foreground="V"` becomes ` style="color:V"`.
std::string Pango(std::string_view text) {
  static constexpr std::string_view kForeground = " foreground=\"";
  // The span scan runs on the text after CleanText and LineBreaksToBr, so it sees their output
  // rather than the field's bytes.
  const std::string html = LineBreaksToBr(CleanText(text));
  std::string out;
  size_t i = 0;
  while (i < html.size()) {
    // "<span" needs one more character after it, so "<span" at the very end of the text is copied
    // as plain text.
    const bool span = html.compare(i, 5, "<span") == 0 && i + 5 < html.size() &&
                      (html[i + 5] == ' ' || html[i + 5] == '/' || html[i + 5] == '>');
    if (!span) {
      out.push_back(html[i++]);
      continue;
    }
    // A start tag with no ">" runs to the end of the text; the ">" itself, when present, is copied
    // later by the outer loop.
    size_t end = html.find('>', i + 5);
    if (end == std::string::npos) end = html.size();
    out += "<span";
    for (size_t k = i + 5; k < end;) {
      const size_t close = html.compare(k, kForeground.size(), kForeground) == 0
                               ? html.find('"', k + kForeground.size())
                               : std::string::npos;
      // A foreground whose closing quote lies past the tag's ">" is copied unchanged, character by
      // character; for example <span foreground="red"> becomes <span style="color:red">.
      if (close == std::string::npos || close >= end) {
        out.push_back(html[k++]);
        continue;
      }
      out +=
          " style=\"color:" + html.substr(k + kForeground.size(), close - k - kForeground.size()) +
          "\"";
      k = close + 1;
    }
    i = end;
  }
  return out;
}

// Each nonempty LF-separated line goes through MediaMarkup, minus everything up to its first
// colon, and the results are joined by CRLF; "img:a.png\n\nb.wav" gives the markup of "a.png",
// CRLF, then that of "b.wav".
std::string Resources(std::string_view text) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t lf = text.find('\n', start);
    const std::string_view line =
        text.substr(start, lf == std::string_view::npos ? lf : lf - start);
    if (!line.empty()) {
      const size_t colon = line.find(':');
      if (!out.empty()) out += "\r\n";
      out += MediaMarkup(colon == std::string_view::npos ? line : line.substr(colon + 1));
    }
    if (lf == std::string_view::npos) return out;
    start = lf + 1;
  }
}

// A field whose type is not one of m, l, t, y, h, x, g or r only counts as skipped. A field that
// needs UTF-8 scrubbing sets replaced, and a field whose HTML is empty adds no "<br>\r\n"
// separator.
ModelContent RecordHtml(const std::vector<std::pair<char, std::string>>& fields) {
  ModelContent content;
  for (const auto& [type, bytes] : fields) {
    if (std::string_view("mltyhxgr").find(type) == std::string_view::npos) {
      ++content.skipped;
      continue;
    }
    std::string text;
    if (ScrubUtf8(bytes, text)) content.replaced = true;
    std::string html;
    switch (type) {
      case 'h': html = HtmlText(text); break;
      case 'x': html = XdxfArticleToHtml(text); break;
      case 'g': html = Pango(text); break;
      case 'r': html = Resources(text); break;
      default: html = TextToHtml(text);
    }
    if (html.empty()) continue;
    if (!content.html.empty()) content.html += "<br>\r\n";
    content.html += html;
  }
  return content;
}

// The views point into the input buffer and into the target's .ifo string, so a Files must not
// outlive them. ReadModel dereferences data without checking it.
struct Files {
  std::string name;  // the path without ".ifo"
  std::string_view ifo, idx, syn;
  std::optional<std::string_view> data;  // the data's bytes
  bool hasSyn = false, idxGz = false, dataDz = false;
};

struct Model {
  std::optional<std::string> failure;
  std::vector<ModelLine> lines;
  std::map<std::string, std::string> ifo;
  std::string sequence;
  std::vector<std::string> words;  // of the .idx records, for the message of a bad record
  std::vector<ContentPlace> places;
};

// For the word "cat", number 2 and the path "d.idx" this gives "\"cat\" (word 2 of d.idx)", with
// bad UTF-8 in the word scrubbed first.
std::string WordAt(std::string_view word, uint64_t number, const std::string& path) {
  std::string scrubbed;
  ScrubUtf8(word, scrubbed);
  return "\"" + scrubbed + "\" (word " + std::to_string(number) + " of " + path + ")";
}

// Records "WORD NUL TAIL": false with the number of the cut record when the file ends inside
// one.
bool SplitRecords(std::string_view bytes, size_t tail,
                  std::vector<std::pair<std::string_view, std::string_view>>& records) {
  // Records before a cut are still appended, so the caller can check them before it reports the
  // cut.
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t nul = bytes.find('\0', i);
    // With a tail of 8, "a\0" followed by only 5 bytes is cut. nul is below bytes.size(), so the
    // subtraction cannot wrap.
    if (nul == std::string_view::npos || bytes.size() - nul - 1 < tail) return false;
    records.emplace_back(bytes.substr(i, nul - i), bytes.substr(nul + 1, tail));
    i = nul + 1 + tail;
  }
  return true;
}

Model ReadModel(const Files& f) {
  Model m;
  const std::string ifoPath = f.name + ".ifo";
  // Returns a copy of the model with its failure set, so each check ends the read with that single
  // message.
  const auto fail = [&m](const std::string& message) {
    m.failure = message;
    return m;
  };
  std::string_view ifo = f.ifo;
  // A UTF-8 byte-order mark is dropped before the first line is compared with the magic line.
  if (ifo.starts_with("\xEF\xBB\xBF")) ifo.remove_prefix(3);
  std::vector<std::string_view> lines;
  // A last line without LF still counts, while a final LF adds no empty line; an .ifo holding only
  // a BOM therefore has no lines and fails the magic check.
  for (size_t start = 0; start < ifo.size();) {
    const size_t lf = ifo.find('\n', start);
    lines.push_back(ifo.substr(start, lf == std::string_view::npos ? lf : lf - start));
    start = lf == std::string_view::npos ? ifo.size() : lf + 1;
  }
  if (lines.empty() || TrimBlanksAndCr(lines[0]) != kMagic)
    return fail("The first line of " + ifoPath + " is not \"" + std::string(kMagic) + "\"");
  for (size_t k = 1; k < lines.size(); ++k) {
    const size_t equals = lines[k].find('=');
    // Lines without "=" are ignored, and a key given twice keeps its later value.
    if (equals == std::string_view::npos) continue;
    m.ifo[TrimBlanksAndCr(lines[k].substr(0, equals))] =
        TrimBlanksAndCr(lines[k].substr(equals + 1));
  }
  // Gives the message for a missing key or for a value Count rejects, or nullopt after storing the
  // value.
  const auto count = [&](const std::string& key, uint32_t& value) -> std::optional<std::string> {
    if (m.ifo.count(key) == 0) return "No " + key + " in " + ifoPath;
    const std::optional<uint32_t> parsed = Count(m.ifo[key]);
    if (!parsed) {
      return key + "=" + m.ifo[key] + " in " + ifoPath + " is not a number from 0 to 4294967295";
    }
    value = *parsed;
    return std::nullopt;
  };
  uint32_t wordCount = 0, synCount = 0;
  if (auto fault = count("wordcount", wordCount)) return fail(*fault);
  // Offsets take 4 bytes unless idxoffsetbits says 64, which makes them 8; the key is checked only
  // after wordcount.
  size_t offsetBytes = 4;
  if (m.ifo.count("idxoffsetbits") != 0) {
    const std::optional<uint32_t> bits = Count(m.ifo["idxoffsetbits"]);
    if (!bits || (*bits != 32 && *bits != 64)) {
      return fail("idxoffsetbits=" + m.ifo["idxoffsetbits"] + " in " + ifoPath +
                  " is neither 32 nor 64");
    }
    offsetBytes = *bits / 8;
  }
  // synwordcount is required only when a .syn file exists.
  if (f.hasSyn) {
    if (auto fault = count("synwordcount", synCount)) return fail(*fault);
  }
  m.sequence = m.ifo.count("sametypesequence") != 0 ? m.ifo["sametypesequence"] : "";
  const std::string idxPath = f.name + (f.idxGz ? ".idx.gz" : ".idx");
  const std::string dataPath = f.name + (f.dataDz ? ".dict.dz" : ".dict");
  const std::string synPath = f.name + ".syn";

  std::vector<std::pair<std::string_view, std::string_view>> records;
  // Each .idx tail is the offset and then a 4-byte size: with 32-bit offsets, "cat\0" 00 00 00 10
  // 00 00 00 05 gives offset 16 and length 5.
  const bool whole = SplitRecords(f.idx, offsetBytes + 4, records);
  uint64_t number = 0;
  for (const auto& [word, tail] : records) {
    ++number;
    const ContentPlace place{BigEndian(tail.substr(0, offsetBytes)),
                             BigEndian(tail.substr(offsetBytes, 4))};
    // The sum is taken in 128 bits so that an offset near 2^64 plus a length cannot wrap and pass
    // the check.
    if (static_cast<unsigned __int128>(place.offset) + place.length > f.data->size()) {
      return fail("The record of " + WordAt(word, number, idxPath) + " ends past the end of " +
                  dataPath);
    }
    m.lines.push_back({std::string(word), place, static_cast<int64_t>(number)});
    m.words.emplace_back(word);
    m.places.push_back(place);
  }
  // A record that ends past the data is reported before the cut, and the cut record's number is
  // one more than the whole records read.
  if (!whole) {
    return fail("Record " + std::to_string(number + 1) + " of " + idxPath +
                " is cut short by the end of the file");
  }
  // The count is compared only once the .idx is whole and every record lies inside the data.
  if (number != wordCount) {
    return fail(idxPath + " holds " + std::to_string(number) + " words, but wordcount in " +
                ifoPath + " is " + std::to_string(wordCount));
  }
  if (!f.hasSyn) return m;
  records.clear();
  const bool synWhole = SplitRecords(f.syn, 4, records);
  number = 0;
  for (const auto& [word, tail] : records) {
    ++number;
    const uint64_t index = BigEndian(tail);
    // At this point number equals wordCount, so m.places holds wordCount places and any index that
    // passes this check is in range. The message gives the 1-based word.
    if (index >= wordCount) {
      return fail("The synonym " + WordAt(word, number, synPath) + " names word " +
                  std::to_string(index + 1) + ", but " + idxPath + " holds " +
                  std::to_string(wordCount));
    }
    // Synonyms are numbered after the words: with three words, the first synonym is number 4.
    m.lines.push_back(
        {std::string(word), m.places[index], static_cast<int64_t>(wordCount + number)});
  }
  if (!synWhole) {
    return fail("Record " + std::to_string(number + 1) + " of " + synPath +
                " is cut short by the end of the file");
  }
  if (number != synCount) {
    return fail(synPath + " holds " + std::to_string(number) + " words, but synwordcount in " +
                ifoPath + " is " + std::to_string(synCount));
  }
  return m;
}

template <class C>
void Check(ConvertedLoad<C>& loaded, const Files& files, const Model& model, bool titled,
           uint64_t filesSize) {
  const auto& job = loaded.job;
  // The faults are checked in order: the empty .ifo first, then the model's failure, then a record
  // whose fields do not parse, and only then success.
  if (files.ifo.empty()) {  // the loader refuses an empty source before the reader runs
    QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::ReadFailed);
    return;
  }
  if (model.failure) {
    QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::SourceError);
    QLX_FUZZ_CHECK(job.loadMessage == *model.failure);
    return;
  }
  const std::string_view data = *files.data;
  // Each place is parsed once; a record whose fields do not parse gives empty content.
  const std::function<ModelContent(const ContentPlace&)> content =
      Memoized([&](const ContentPlace& p) {
        const auto fields = Fields(data.substr(p.offset, p.length), model.sequence);
        return fields ? RecordHtml(*fields) : ModelContent{};
      });
  const std::vector<ModelEntry> entries = SharedEntries(model.lines);
  // The first record, in place order, whose fields run past it fails the load; it is named by
  // the first .idx word that points at it.
  for (const ContentPlace& place : KeptPlaces(model.lines, entries)) {
    if (Fields(data.substr(place.offset, place.length), model.sequence)) continue;
    QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::SourceError);
    const std::string idxPath = files.name + (files.idxGz ? ".idx.gz" : ".idx");
    // The .idx places are searched in order, so the first word pointing at the record names it. A
    // synonym reuses its word's place, so a place that no .idx record holds fails the check below.
    for (size_t i = 0; i < model.places.size(); ++i) {
      if (model.places[i] == place) {
        QLX_FUZZ_CHECK(job.loadMessage == "A field of the record of " +
                                              WordAt(model.words[i], i + 1, idxPath) +
                                              " runs past the end of the record");
        return;
      }
    }
    QLX_FUZZ_CHECK(false);
  }
  QLX_FUZZ_CHECK(loaded.result == SourceLoadResult::Ok);
  // The total is the summed size of the files as written, including gzip or dictzip forms, not the
  // sizes of the uncompressed bytes.
  QLX_FUZZ_CHECK(loaded.progress.total == filesSize);
  QLX_FUZZ_CHECK(job.loadNotes == ModelNotes(model.lines, entries, content, "word"));
  // A key missing from the .ifo gives an empty string; values are converted from UTF-8 to UTF-16.
  const auto value = [&model](const char* key) {
    const auto found = model.ifo.find(key);
    return found == model.ifo.end() ? std::u16string() : Utf8ToUtf16(found->second);
  };
  QLX_FUZZ_CHECK(job.title == (titled ? std::u16string(u"Given title") : value("bookname")));
  QLX_FUZZ_CHECK(job.description ==
                 (titled ? std::u16string(u"Given description") : value("description")));
  CheckEntries(loaded, model.lines, entries, content);
}

// The length is clamped to what is left: with 10 bytes left, a length of 300 takes those 10 bytes
// and leaves rest empty.
std::span<const uint8_t> Take(std::span<const uint8_t>& rest, size_t length) {
  length = std::min(length, rest.size());
  const std::span<const uint8_t> part = rest.first(length);
  rest = rest.subspan(length);
  return part;
}

}  // namespace
}  // namespace qlx::fuzz

// Option byte: bit 0 the UTF-16 twin, bit 1 alternates as links, bit 2 the index as
// NAME.idx.gz, bits 3-4 the data file (0 and 3 NAME.dict; 1 NAME.dict.dz, gzip; 2 NAME.dict.dz,
// dictzip with chunks of 8 + the chunk byte bytes), bit 5 title and description given, bit 6
// the .ifo's first line put before the .ifo bytes, bit 7 a .syn file. Then the chunk byte, the
// lengths of the .ifo, .idx and .syn bytes (16 bits each, little-endian), those bytes, and the
// data.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qlx;
  using namespace qlx::fuzz;
  Input input(data, size);
  const uint8_t bits = input.Byte();
  // The chunk length is 8 to 263 bytes; it is used only by the dictzip form.
  const size_t chunkLength = 8 + input.Byte();
  size_t lengths[3];
  // Each length is little-endian: the bytes 34 12 give 0x1234.
  for (size_t& length : lengths) {
    length = input.Byte();
    length |= size_t{input.Byte()} << 8;
  }
  std::span<const uint8_t> rest = input.Rest();
  std::string ifo = (bits & 64) != 0 ? std::string(kMagic) + "\n" : std::string();
  ifo += View(Take(rest, lengths[0]));
  const std::span<const uint8_t> idx = Take(rest, lengths[1]);
  const std::span<const uint8_t> syn = Take(rest, lengths[2]);
  const std::span<const uint8_t> bytes = rest;

  ScratchDir& dir = ScratchDir::Get();
  // Files left by an earlier input are removed so that none of them sits beside this input's .ifo;
  // dic.ifo is rewritten each time.
  for (const char* name : {"dic.idx", "dic.idx.gz", "dic.dict", "dic.dict.dz", "dic.syn"})
    dir.Remove(name);
  Files files;
  files.ifo = ifo;
  files.idx = View(idx);
  files.syn = View(syn);
  // data is always set here, which ReadModel's dereference relies on.
  files.data = View(bytes);
  files.hasSyn = (bits & 128) != 0;
  files.idxGz = (bits & 4) != 0;
  // Form 3 writes a plain NAME.dict, the same as form 0.
  const unsigned form = (bits >> 3) & 3;
  files.dataDz = form == 1 || form == 2;
  const std::string ifoPath =
      dir.Write("dic.ifo", std::span(reinterpret_cast<const uint8_t*>(ifo.data()), ifo.size()));
  // The base name without ".ifo" makes the file names used in the expected messages.
  files.name = ifoPath.substr(0, ifoPath.size() - 4);
  uint64_t filesSize = ifo.size();
  const auto put = [&](const char* name, std::span<const uint8_t> fileBytes) {
    QLX_FUZZ_CHECK(!dir.Write(name, fileBytes).empty());
    filesSize += fileBytes.size();
  };
  if (files.idxGz) {
    put("dic.idx.gz", GzipBytes(idx));
  } else {
    put("dic.idx", idx);
  }
  if (form == 1) {
    put("dic.dict.dz", GzipBytes(bytes));
  } else if (form == 2) {
    put("dic.dict.dz", DictZip(bytes, chunkLength));
  } else {
    put("dic.dict", bytes);
  }
  if (files.hasSyn) put("dic.syn", syn);
  QLX_FUZZ_CHECK(!ifoPath.empty());

  // The model is built from the uncompressed bytes, so the loader must undo gzip and dictzip to
  // match it.
  const Model model = ReadModel(files);
  const bool link = (bits & 2) != 0, titled = (bits & 32) != 0;
  // Bit 0 picks the code unit width; both widths are checked against the same model.
  if ((bits & 1) != 0) {
    ConvertedLoad<char16_t> loaded;
    LoadConverted(ifoPath, kFormatStarDict, link, titled, loaded);
    Check(loaded, files, model, titled, filesSize);
  } else {
    ConvertedLoad<char> loaded;
    LoadConverted(ifoPath, kFormatStarDict, link, titled, loaded);
    Check(loaded, files, model, titled, filesSize);
  }
  return 0;
}
