// qlx.open and what it returns: qlx.Dictionary (look-up, prefix pages, iteration as
// (key, content) pairs) and qlx.DataArchive (resources as bytes, iteration over keys).
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qlx/reader.h"
#include "qlx_python.h"

namespace qlx::python {

namespace {

// Entries fetched by one call while iterating a dictionary: the call's cost (finding the
// block, the GIL and the lock) vanishes against the entries, and a page of contents stays
// a few MB at most.
constexpr size_t kDictionaryPage = 4096;

// One open file, shared by the Python threads that use it: the Reader is used by one thread
// at a time, so every call takes its lock, and takes it with the GIL released (never the
// other way round, which could deadlock against a thread waiting for the GIL).
class OpenFile {
 public:
  explicit OpenFile(std::unique_ptr<Reader> reader)
      : header_(reader->header()), size_(reader->size()), reader_(std::move(reader)) {}
  virtual ~OpenFile() = default;

  const Header& header() const { return header_; }
  uint64_t size() const { return size_; }

  // call(reader) with the GIL released and the reader locked; returns its Error. ValueError
  // once the file is closed.
  template <class Call>
  Error Run(Call&& call) {
    Error error;
    bool closed = false;
    {
      py::gil_scoped_release nogil;
      std::lock_guard lock(mutex_);
      if (reader_)
        error = call(*reader_);
      else
        closed = true;
    }
    if (closed) throw py::value_error("I/O operation on a closed qlx file");
    return error;
  }

  // Releases the file; later calls raise ValueError. Closing twice is harmless.
  void Close() {
    py::gil_scoped_release nogil;
    std::lock_guard lock(mutex_);
    reader_.reset();
  }

 private:
  const Header header_;
  const uint64_t size_;
  std::mutex mutex_;
  std::unique_ptr<Reader> reader_;
};

class Dictionary final : public OpenFile {
  using OpenFile::OpenFile;
};

class DataArchive final : public OpenFile {
  using OpenFile::OpenFile;
};

py::tuple Pair(const Entry& entry) {
  PyObject* pair = PyTuple_New(2);
  if (pair == nullptr) throw py::error_already_set();
  auto tuple = py::reinterpret_steal<py::tuple>(pair);
  PyTuple_SET_ITEM(pair, 0, Text(entry.key).release().ptr());
  PyTuple_SET_ITEM(pair, 1, Text(entry.content).release().ptr());
  return tuple;
}

py::list Pairs(const std::vector<Entry>& entries) {
  py::list out(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) out[i] = Pair(entries[i]);
  return out;
}

// The pages of a dictionary's entries in file order, each a list of (key, content) pairs.
// Iterating the dictionary chains these lists, so that each entry costs no call of its own.
class EntryPages {
 public:
  EntryPages(py::object owner, OpenFile& file) : owner_(std::move(owner)), file_(file) {}

  py::list Next() {
    if (next_ >= file_.size()) throw py::stop_iteration();
    const Error error =
        file_.Run([&](Reader& r) { return r.Entries(next_, kDictionaryPage, page_); });
    if (error) RaiseError(error);
    // A file shorter than its count says would otherwise be asked for the same page forever.
    if (page_.empty()) throw py::stop_iteration();
    next_ += page_.size();
    py::list out(page_.size());
    for (size_t i = 0; i < page_.size(); ++i) out[i] = Pair(page_[i]);
    return out;
  }

 private:
  py::object owner_;  // keeps the file alive while iterating
  OpenFile& file_;
  std::vector<Entry> page_;  // reused: its strings keep their room from page to page
  uint64_t next_ = 0;
};

// Every key of `file` in file order, reading no content.
py::list Keys(OpenFile& file) {
  std::vector<std::string> keys;
  const Error error = file.Run([&](Reader& r) {
    return r.ForEachKey([&](uint64_t, std::string_view key) {
      keys.emplace_back(key);
      return true;
    });
  });
  if (error) RaiseError(error);
  py::list out(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) out[i] = Text(keys[i]);
  return out;
}

// Writes the resources of an archive under `folder`; raises the first problem, with every
// skipped resource's error in its attribute `skipped`.
void Extract(DataArchive& archive, const std::filesystem::path& folder, bool overwrite) {
  std::vector<Error> skipped;
  ExtractOptions options;
  options.overwrite = overwrite;
  options.onSkipped = [&](const Error& e) { skipped.push_back(e); };
  const Error error = archive.Run([&](Reader& r) { return r.Extract(folder.string(), options); });
  if (!error) return;
  py::object exception = ErrorObject(error);
  py::list errors;
  for (const Error& e : skipped) errors.append(ErrorObject(e));
  exception.attr("skipped") = errors;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

// An iterator over every (key, content) pair of `self`: its pages chained.
py::object PairIterator(py::object self) {
  Dictionary& dictionary = self.cast<Dictionary&>();
  const py::object chain = py::module_::import("itertools").attr("chain").attr("from_iterable");
  return chain(EntryPages(self, dictionary));
}

py::dict HeaderDict(const Header& h) {
  py::dict d;
  d["data_archive"] = h.isDataArchive;
  d["format"] = Text(h.format);
  d["title"] = Text(h.title);
  d["description"] = Text(h.description);
  d["encoding"] = Text(h.encoding);
  d["creation_date"] = Text(h.creationDate);
  d["style_sheet"] = Text(h.styleSheet);
  d["key_case_sensitive"] = h.keyCaseSensitive;
  d["strip_key"] = h.stripKey;
  d["compact"] = h.compact;
  d["right_to_left"] = h.rightToLeft;
  d["text"] = Text(h.text);
  return d;
}

// The entries under `word`; nullopt when there is none.
std::optional<std::vector<Entry>> Found(OpenFile& file, const std::string& word) {
  std::vector<Entry> entries;
  const Error error = file.Run([&](Reader& r) { return r.Lookup(word, entries); });
  if (error.code == ErrorCode::NotFound) return std::nullopt;
  if (error) RaiseError(error);
  return entries;
}

// The bytes of the resource `key`; nullopt when there is none.
std::optional<std::string> Resource(OpenFile& file, const std::string& key) {
  std::string bytes;
  const Error error = file.Run([&](Reader& r) { return r.Resource(key, bytes); });
  if (error.code == ErrorCode::NotFound) return std::nullopt;
  if (error) RaiseError(error);
  return bytes;
}

py::list PrefixPage(OpenFile& file, const std::string& text, uint64_t start, size_t limit,
                    uint64_t& next) {
  std::vector<Entry> entries;
  const Error error =
      file.Run([&](Reader& r) { return r.Prefix(text, start, limit, entries, next); });
  if (error) RaiseError(error);
  return Pairs(entries);
}

py::object Open(const std::filesystem::path& path) {
  Error error;
  std::unique_ptr<Reader> reader;
  {
    py::gil_scoped_release nogil;
    reader = Reader::Open(path.string(), error);
  }
  if (!reader) RaiseError(error);
  if (reader->header().isDataArchive)
    return py::cast(std::make_unique<DataArchive>(std::move(reader)));
  return py::cast(std::make_unique<Dictionary>(std::move(reader)));
}

std::string Repr(const char* kind, const OpenFile& file, const char* unit) {
  return std::string("<qlx.")
      .append(kind)
      .append(" ")
      .append(py::repr(Text(file.header().title)).cast<std::string>())
      .append(", ")
      .append(std::to_string(file.size()))
      .append(" ")
      .append(unit)
      .append(">");
}

void DefineFile(py::module_& m) {
  py::class_<OpenFile>(m, "File", "What dictionaries and data archives have in common.")
      .def("__len__", &OpenFile::size, "The number of entries (resources in a data archive).")
      .def_property_readonly(
          "header", [](const OpenFile& f) { return HeaderDict(f.header()); },
          "The header's fields as a new dict: data_archive, format, title, description, "
          "encoding, creation_date, style_sheet, key_case_sensitive, strip_key, compact, "
          "right_to_left, and text (the whole header, an XML element).")
      .def(
          "verify",
          [](OpenFile& f, std::optional<unsigned> threads) {
            const Error error = f.Run([&](Reader& r) { return r.Verify(threads.value_or(0)); });
            if (error) RaiseError(error);
          },
          py::arg("threads") = py::none(),
          "Checks the whole file: every block's checksum, the key order and counts, the record "
          "offsets, on `threads` threads (None: one per core). Raises qlx.DamagedError with the "
          "offset of the first fault. The GIL is released meanwhile.")
      .def("keys", &Keys,
           "Every key as a list, in file order; reads the key blocks only, no content.")
      .def("close", &OpenFile::Close,
           "Releases the file. Later calls raise ValueError; closing again does nothing.")
      .def("__enter__", [](py::object self) { return self; })
      .def(
          "__exit__",
          [](OpenFile& f, py::args) {
            f.Close();
            return false;
          },
          "Closes the file at the end of a with block.");

  py::class_<EntryPages>(m, "_EntryPages", "The pages of a dictionary's entries, as lists.")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &EntryPages::Next);
}

void DefineDictionary(py::module_& m) {
  py::class_<Dictionary, OpenFile>(
      m, "Dictionary",
      "An open dictionary (.qlx). Keys are compared under the file's rules: without case "
      "unless it is case sensitive, and without punctuation and spaces when it strips keys. "
      "Texts are str, decoded from the file's encoding. Made by qlx.open.")
      .def(
          "__getitem__",
          [](Dictionary& d, const std::string& word) {
            const auto entries = Found(d, word);
            if (!entries) RaiseError({ErrorCode::NotFound, "no entry '" + word + "'"}, word);
            py::list contents(entries->size());
            for (size_t i = 0; i < entries->size(); ++i) contents[i] = Text((*entries)[i].content);
            return contents;
          },
          py::arg("word"),
          "The contents of every entry under `word`, in file order. Raises qlx.NotFoundError "
          "(a KeyError) when there is none, qlx.UnencodableError when the file's encoding "
          "cannot hold the word.")
      .def(
          "lookup",
          [](Dictionary& d, const std::string& word) {
            const auto entries = Found(d, word);
            return entries ? Pairs(*entries) : py::list();
          },
          py::arg("word"),
          "The (key, content) pairs of every entry under `word`, in file order; an empty list "
          "when there is none. Raises qlx.UnencodableError when the file's encoding cannot "
          "hold the word.")
      .def(
          "__contains__",
          [](Dictionary& d, const std::string& word) { return Found(d, word).has_value(); },
          py::arg("word"), "Whether an entry has `word` as key under the file's rules.")
      .def(
          "prefix",
          [](Dictionary& d, const std::string& text, size_t limit) {
            uint64_t next = 0;
            return PrefixPage(d, text, 0, limit, next);
          },
          py::arg("text"), py::arg("limit") = 100,
          "The (key, content) pairs of the first `limit` entries whose key begins with `text` "
          "under the file's rules, in file order.")
      .def(
          "prefix_page",
          [](Dictionary& d, const std::string& text, uint64_t start, size_t limit) {
            uint64_t next = 0;
            py::list page = PrefixPage(d, text, start, limit, next);
            const bool more = next < d.size();
            return py::make_tuple(page, more ? py::int_(next) : py::object(py::none()));
          },
          py::arg("text"), py::arg("start") = 0, py::arg("limit") = 100,
          "One page of the entries whose key begins with `text`: (pairs, next), at most "
          "`limit` (key, content) pairs from entry `start` on, and the `start` of the next "
          "page, None after the last one.")
      .def(
          "__iter__", [](py::object self) { return PairIterator(std::move(self)); },
          "Iterates over (key, content) pairs of every entry in file order.")
      .def("__repr__", [](const Dictionary& d) { return Repr("Dictionary", d, "entries"); });
}

void DefineDataArchive(py::module_& m) {
  py::class_<DataArchive, OpenFile>(
      m, "DataArchive",
      "An open data archive (.qld): resource files under keys such as '\\\\img\\\\a.png' or "
      "'img/a.png' (compared without case). Made by qlx.open.")
      .def(
          "__getitem__",
          [](DataArchive& a, const std::string& key) {
            const auto bytes = Resource(a, key);
            if (!bytes) RaiseError({ErrorCode::NotFound, "no resource '" + key + "'"}, key);
            return py::bytes(*bytes);
          },
          py::arg("key"),
          "The stored bytes of the resource under `key`; qlx.NotFoundError (a KeyError) when "
          "there is none.")
      .def(
          "__contains__",
          [](DataArchive& a, const std::string& key) { return Resource(a, key).has_value(); },
          py::arg("key"), "Whether a resource is stored under `key`.")
      .def(
          "__iter__", [](DataArchive& a) { return py::iter(Keys(a)); },
          "Iterates over the keys of the resources in file order (read once, at the start).")
      .def("extract", &Extract, py::arg("folder"), py::arg("overwrite") = false,
           "Writes every resource as a file under `folder`, made with its missing parents: "
           "'\\\\img\\\\a.png' becomes folder/img/a.png. Nothing is written outside `folder`: "
           "a key that is an absolute path, holds a '..' segment or a drive letter is refused, "
           "and symbolic links on the way are not followed. Files that exist are kept unless "
           "`overwrite`. A resource that cannot be written is skipped and the others are "
           "written; then the first problem is raised (qlx.UnsafeKeyError, qlx.ExistsError, "
           "qlx.IoError) with the list of all in its attribute `skipped`.")
      .def("__repr__", [](const DataArchive& a) { return Repr("DataArchive", a, "resources"); });
}

}  // namespace

void DefineReading(py::module_& m) {
  DefineFile(m);
  DefineDictionary(m);
  DefineDataArchive(m);
  m.def("open", &Open, py::arg("path"),
        "Opens the dictionary (.qlx) or data archive (.qld) at `path` and returns a "
        "qlx.Dictionary or a qlx.DataArchive. Checks the header and section tables, not every "
        "block (see verify). Raises qlx.IoError (an OSError) when the file cannot be read, "
        "qlx.NotThisKindError when it is not of this family, qlx.UnsupportedError for an "
        "encrypted file or an unknown encoding, qlx.DamagedError for a damaged one.");
}

}  // namespace qlx::python
