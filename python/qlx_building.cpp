// qlx.build (a dictionary from the caller's (key, html) pairs) and qlx.build_source (from a
// source file). The build runs on the calling thread with the GIL released; it takes the GIL
// back only to pull pairs from the caller's iterator, to report progress and to look for a
// pending Ctrl-C, which raises the build's cancel token.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qlx/builder.h"
#include "qlx_python.h"

namespace qlx::python {

namespace {

// Pairs pulled from the caller's iterator per visit with the GIL: the GIL's cost is spread
// over many pairs, while only a few are ever held (the pairs are streamed, never listed).
constexpr size_t kBatchPairs = 256;
// Caps the key and html bytes pulled in one batch at 1 MiB, alongside the 256-pair cap. The cap is
// checked before each pull, so a batch also ends once it passes 1 MiB. With 8 KiB pairs, a batch
// stops at 128 pairs. A single pair larger than 1 MiB is still taken whole, and it ends its batch.
constexpr size_t kBatchBytes = size_t{1} << 20;

// A build as Python sees it: its log, figures and verdict.
struct PyOutcome {
  // The engine's verdict, stage, error and figures, held by value so they outlive the build
  // object.
  Outcome outcome;
  // The build's whole log; a successful build's log is moved here from the build object.
  std::string log;
};

// The key or html of a pair as UTF-8 into `out`; false with a Python error set when `text`
// is not a str (or holds a lone surrogate).
bool Utf8(PyObject* text, std::string& out) {
  // Checked first so that a non-str key or html gets a TypeError naming its type, not a failure
  // from the encoder.
  if (!PyUnicode_Check(text)) {
    PyErr_Format(PyExc_TypeError, "an entry is a (key, html) pair of str, not of %.100s",
                 Py_TYPE(text)->tp_name);
    return false;
  }
  Py_ssize_t size = 0;
  // Fails, with the Python error already set, for a str holding a lone surrogate. The buffer
  // belongs to the str object, so it is copied into `out` at once.
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) return false;
  out.assign(data, static_cast<size_t>(size));
  return true;
}

// `item` as a (key, html) pair; false with a Python error set when it is not one.
bool Unpack(PyObject* item, std::string& key, std::string& content) {
  // The exact two-tuple is the common case; it is read directly, without building a fast sequence.
  if (PyTuple_CheckExact(item) && PyTuple_GET_SIZE(item) == 2)
    return Utf8(PyTuple_GET_ITEM(item, 0), key) && Utf8(PyTuple_GET_ITEM(item, 1), content);
  // A str of two characters is a sequence of two str, but not a pair.
  if (PyUnicode_Check(item) || PyBytes_Check(item)) {
    // Bytes are refused here too, so b"ab" is not read as a pair of two ints.
    PyErr_Format(PyExc_TypeError, "an entry is a (key, html) pair, not %.100s",
                 Py_TYPE(item)->tp_name);
    return false;
  }
  // Gives back a list or tuple as a new reference. `sequence` takes ownership of it so it is
  // released on every return below.
  PyObject* fast = PySequence_Fast(item, "an entry is a (key, html) pair");
  if (fast == nullptr) return false;
  const auto sequence = py::reinterpret_steal<py::object>(fast);
  // A list such as [key] or a triple is refused, and the message gives its length.
  if (PySequence_Fast_GET_SIZE(fast) != 2) {
    PyErr_Format(PyExc_TypeError, "an entry is a (key, html) pair, not %zd items",
                 PySequence_Fast_GET_SIZE(fast));
    return false;
  }
  // These are borrowed items that stay alive while `sequence` holds the fast sequence.
  PyObject** items = PySequence_Fast_ITEMS(fast);
  return Utf8(items[0], key) && Utf8(items[1], content);
}

// The Python side of one build: the caller's pairs and progress callable, the log, the
// cancel token, and the first Python exception that stopped the build (the caller's own, or
// KeyboardInterrupt), raised again once the engine has stopped.
class PythonBuild final : public EntrySource, public BuildObserver {
 public:
  // For build_source, entries is None, so `iterator_` stays None. The batch is sized once, and its
  // strings are reused by every refill.
  PythonBuild(py::object entries, py::object progress)
      : progress_(std::move(progress)), batch_(kBatchPairs) {
    if (!entries.is_none()) iterator_ = py::iter(entries);
  }

  // Called by the build without the GIL, on the caller's thread.
  bool Next(std::string& key, std::string& content) override {
    // The batch is drained, so it is refilled. Once the iterator has ended or a failure is caught,
    // `ended_` stops any further visit with the GIL.
    if (position_ == filled_) {
      if (ended_) return false;
      py::gil_scoped_acquire gil;
      Fetch();
      // Nothing was pulled: the iterator ended, or the first item of the refill raised or was
      // refused.
      if (filled_ == 0) return false;
    }
    // The swap hands the strings over without copying. The caller's old buffers go back into the
    // slot for the next refill to overwrite.
    auto& pair = batch_[position_++];
    key.swap(pair.first);
    content.swap(pair.second);
    return true;
  }

  // Lets the engine learn that the pairs ended because of a Python error, not at a real end. Catch
  // sets `failure_` before it sets `stopped_`.
  bool Failed(std::string& message) const override {
    if (!stopped_) return false;
    message = failure_;
    return true;
  }

  // Collects the log in arrival order; Finish moves it into the outcome or puts it into
  // BuildError.
  void Log(std::string_view text) override { log_.append(text); }
  // The stage is kept atomic because Progress reads it to pass the current stage to the callable.
  void Stage(BuildStage stage) override { stage_ = stage; }
  // After a stop, the GIL is never taken again, and no more callbacks run.
  void Progress(uint32_t percent) override {
    if (stopped_) return;
    py::gil_scoped_acquire gil;
    // Runs Python's signal handlers. A pending Ctrl-C sets KeyboardInterrupt here, and Catch keeps
    // it.
    if (PyErr_CheckSignals() != 0) return Catch();
    if (progress_.is_none()) return;
    try {
      progress_(stage_.load(), percent);
    } catch (py::error_already_set& e) {
      // Puts the exception back as the current Python error so that Catch can take it from there.
      e.restore();
      Catch();
    }
  }

  // Handed to the engine, which sees it raised once Catch requests cancellation.
  const CancelToken* cancel() const { return &cancel_; }

  // With the GIL, after the build: raises what stopped it from Python, else returns the
  // outcome, or raises qlx.BuildError when the build failed.
  PyOutcome Finish(const Outcome& outcome) {
    // A kept Python exception wins over the engine's own failure, which that exception caused. The
    // throw raises it again in the caller.
    if (caught_) throw *caught_;
    // RaiseBuildError always throws, so the return below is reached only on success.
    if (!outcome.ok()) RaiseBuildError(outcome);
    // The log is moved, so Finish must run once.
    return {outcome, std::move(log_)};
  }

 private:
  // Refills the batch from the caller's iterator (with the GIL).
  void Fetch() {
    // Next calls this only when the previous batch is fully handed out, so nothing unread is lost.
    position_ = filled_ = 0;
    size_t bytes = 0;
    while (filled_ < batch_.size() && bytes < kBatchBytes) {
      // Signals are checked before every pull. A Ctrl-C during a slow generator stops the build
      // within one pair.
      if (PyErr_CheckSignals() != 0) return Catch();
      // Gives a new reference, or nullptr both at a normal end and when the iterator raised.
      // PyErr_Occurred tells the two apart.
      PyObject* item = PyIter_Next(iterator_.ptr());
      if (item == nullptr) {
        ended_ = true;
        if (PyErr_Occurred() != nullptr) Catch();
        return;
      }
      // Holds the item until the end of this pass, after Unpack has copied its strings.
      const auto held = py::reinterpret_steal<py::object>(item);
      auto& pair = batch_[filled_];
      // A bad pair stops the build. The pairs already pulled in this batch are dropped too,
      // because Catch sets `filled_` back to `position_`, which is 0 here.
      if (!Unpack(item, pair.first, pair.second)) return Catch();
      bytes += pair.first.size() + pair.second.size();
      ++filled_;
    }
  }

  // Keeps the Python error being raised and stops the build: the pairs end, the source
  // reports the failure, the token is raised for the stages after the load.
  void Catch() {
    // Default-constructing error_already_set fetches and clears the current Python error, so Catch
    // must run while that error is set.
    caught_.emplace();
    failure_ = std::string("the entries' iterator raised ").append(caught_->what());
    ended_ = true;
    // Discards whatever is left of the batch, so the next call to Next returns false.
    filled_ = position_;
    stopped_ = true;
    // The load stops because the pairs end. The token is what stops the later stages.
    cancel_.Request();
  }

  void RaiseBuildError(const Outcome& outcome);

  py::object iterator_;
  py::object progress_;
  std::vector<std::pair<std::string, std::string>> batch_;
  size_t filled_ = 0, position_ = 0;
  bool ended_ = false;
  std::atomic<BuildStage> stage_{BuildStage::Request};
  std::atomic<bool> stopped_{false};
  std::string failure_;
  std::optional<py::error_already_set> caught_;
  std::string log_;
  CancelToken cancel_;
};

// Builds a qlx.BuildError instance with its attributes. Its text is the error message, or the
// whole log when the message is empty. The instance is set as the Python error, and
// error_already_set carries it out through pybind11.
void PythonBuild::RaiseBuildError(const Outcome& outcome) {
  const py::object type = py::module_::import("qlx").attr("BuildError");
  const std::string& message = outcome.error.message;
  py::object error = type(Text(message.empty() ? log_ : message));
  error.attr("code") = outcome.error.code;
  error.attr("message") = Text(message);
  error.attr("offset") = 0;
  error.attr("stage") = outcome.stage;
  error.attr("log") = Text(log_);
  // Gets a copy of the log, because `log` above also needs it.
  error.attr("outcome") = PyOutcome{outcome, log_};
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

// The options both calls share.
struct Options {
  std::string title, description, encoding, compression;
  bool keyCaseSensitive, stripKey, rightToLeft;
  uint32_t indexBlock, recordBlock;
  std::optional<std::filesystem::path> data;
  // None becomes 0 in the request.
  std::optional<unsigned> threads;
};

// Raises through RaiseError only when `error` tests true, so a build never starts on a refused
// option.
void Check(const Error& error) {
  if (error) RaiseError(error);
}

// Fills the fields both calls share. An unknown encoding or compression name raises before
// anything is built.
Request MakeRequest(const std::filesystem::path& target, const Options& o) {
  Request request;
  request.target = target.string();
  request.title = o.title;
  request.description = o.description;
  Check(ParseEncoding(o.encoding, request.encoding));
  Check(ParseCompression(o.compression, request.compression));
  request.keyCaseSensitive = o.keyCaseSensitive;
  request.stripKey = o.stripKey;
  request.rightToLeft = o.rightToLeft;
  request.indexBlockK = o.indexBlock;
  request.recordBlockK = o.recordBlock;
  // When no folder is given, the request's default stays in place.
  if (o.data) request.dataFolder = o.data->string();
  request.threads = o.threads.value_or(0);
  return request;
}

// The request is checked, and the iterator is made, before the GIL is released. py::iter raises
// TypeError for a non-iterable while nothing has been built.
PyOutcome BuildPairs(const std::filesystem::path& target, const py::object& entries,
                     const Options& options, const py::object& progress) {
  const Request request = MakeRequest(target, options);
  // The same Validate call as BuildSource's, made with a second argument of true.
  Check(Validate(request, true));
  PythonBuild build(entries, progress);
  Outcome outcome;
  {
    // Released only around the engine. PythonBuild takes the GIL back by itself for pulls and
    // progress, and Finish runs with the GIL held again.
    py::gil_scoped_release nogil;
    outcome = BuildEntries(request, build, &build, build.cancel());
  }
  return build.Finish(outcome);
}

// Like BuildPairs, but the engine reads `source` itself, so no iterator is made.
PyOutcome BuildSource(const std::filesystem::path& source, const std::filesystem::path& target,
                      const std::optional<std::string>& format, const Options& options,
                      const std::optional<std::filesystem::path>& style,
                      const std::string& alternates, bool dataOnly, const py::object& progress) {
  Request request = MakeRequest(target, options);
  request.source = source.string();
  // As qlxbuild does: the format named, else the one the file's name tells, else the
  // compact Quolla text.
  if (format)
    Check(ParseSourceFormat(*format, request.format));
  else if (!SourceFormatOfPath(request.source, request.format))
    request.format = SourceFormat::QuollaCompact;
  if (style) request.styleFile = style->string();
  Check(ParseAlternates(alternates, request.alternates));
  request.dataOnly = dataOnly;
  // Checked after every field is set, so format, style, alternates and data-only are covered too.
  Check(Validate(request));
  PythonBuild build(py::none(), progress);
  Outcome outcome;
  {
    py::gil_scoped_release nogil;
    // The build object serves only as observer and cancel token here.
    outcome = Build(request, &build, build.cancel());
  }
  return build.Finish(outcome);
}

// Registers the stage, verdict and error enums, the figures, the outcome and BuildError. It needs
// the module's Error class to exist already, because BuildError derives from it.
void DefineOutcome(py::module_& m) {
  py::enum_<BuildStage>(m, "BuildStage", "Where a build was: the stage running or last run.")
      .value("Request", BuildStage::Request, "the request itself was refused")
      .value("StyleSheet", BuildStage::StyleSheet, "reading the style file")
      .value("Load", BuildStage::Load, "loading the source or taking the caller's entries")
      .value("Sort", BuildStage::Sort, "sorting the entries")
      .value("Open", BuildStage::Open, "opening the source again or the target")
      .value("Keys", BuildStage::Keys, "the key section (header included)")
      .value("Records", BuildStage::Records, "the record section")
      .value("DataArchive", BuildStage::DataArchive, "the data archive")
      .value("Done", BuildStage::Done, "the verdict line was logged");
  py::enum_<BuildVerdict>(m, "BuildVerdict", "How a build ended.")
      .value("Succeeded", BuildVerdict::Succeeded, "the files are in place")
      .value("Failed", BuildVerdict::Failed, "'Conversion failed!' was logged")
      .value("NoVerdict", BuildVerdict::NoVerdict, "the build stopped before its verdict")
      .value("Interrupted", BuildVerdict::Interrupted, "the build was cancelled");
  // The trailing underscore is there because None is a Python keyword.
  py::enum_<BuildErrorCode>(m, "BuildErrorCode", "What stopped a build.")
      .value("None_", BuildErrorCode::None, "no error: the build succeeded")
      .value("Interrupted", BuildErrorCode::Interrupted)
      .value("InvalidRequest", BuildErrorCode::InvalidRequest)
      .value("StyleSheet", BuildErrorCode::StyleSheet)
      .value("SourceOpen", BuildErrorCode::SourceOpen)
      .value("SourceRead", BuildErrorCode::SourceRead)
      .value("SourceContent", BuildErrorCode::SourceContent)
      .value("WriteFailed", BuildErrorCode::WriteFailed)
      .value("ReadFailed", BuildErrorCode::ReadFailed)
      .value("OutOfMemory", BuildErrorCode::OutOfMemory)
      .value("CompressionFailed", BuildErrorCode::CompressionFailed)
      .value("KeyTooLong", BuildErrorCode::KeyTooLong);

  py::class_<BuildStatistics>(m, "BuildStatistics",
                              "Figures of a build; a stage that did not run leaves its at 0.")
      .def_readonly("entries", &BuildStatistics::entries, "entries of the dictionary written")
      .def_readonly("key_blocks", &BuildStatistics::keyBlocks, "its key blocks")
      .def_readonly("record_blocks", &BuildStatistics::recordBlocks, "its record blocks")
      .def_readonly("bytes_in", &BuildStatistics::bytesIn,
                    "size of the source (of the equivalent text for qlx.build)")
      .def_readonly("bytes_out", &BuildStatistics::bytesOut, "size of the dictionary file")
      .def_readonly("data_entries", &BuildStatistics::dataEntries, "files in the data archive")
      .def_readonly("data_bytes_in", &BuildStatistics::dataBytesIn, "their total size")
      .def_readonly("data_bytes_out", &BuildStatistics::dataBytesOut, "size of the archive")
      .def_readonly("load_seconds", &BuildStatistics::loadSeconds,
                    "seconds spent loading the source or taking the entries")
      .def_readonly("sort_seconds", &BuildStatistics::sortSeconds,
                    "seconds spent sorting the entries")
      .def_readonly("key_seconds", &BuildStatistics::keySeconds,
                    "seconds spent writing the key section")
      .def_readonly("record_seconds", &BuildStatistics::recordSeconds,
                    "seconds spent writing the record section")
      .def_readonly("data_seconds", &BuildStatistics::dataSeconds,
                    "seconds spent building the data archive");

  // Each property builds its value from the stored outcome at the time it is read.
  py::class_<PyOutcome>(m, "BuildOutcome", "How a build ended: verdict, stage, error, figures.")
      .def_property_readonly(
          "ok", [](const PyOutcome& o) { return o.outcome.ok(); }, "whether it succeeded")
      .def_property_readonly(
          "verdict", [](const PyOutcome& o) { return o.outcome.verdict; }, "a qlx.BuildVerdict")
      .def_property_readonly(
          "stage", [](const PyOutcome& o) { return o.outcome.stage; },
          "the stage it ended in (qlx.BuildStage.Done after its verdict)")
      .def_property_readonly(
          "error", [](const PyOutcome& o) { return o.outcome.error.code; },
          "a qlx.BuildErrorCode, None_ after a success")
      .def_property_readonly(
          "message", [](const PyOutcome& o) { return Text(o.outcome.error.message); },
          "the log line that names the failure; empty after a success")
      .def_property_readonly(
          "statistics", [](const PyOutcome& o) { return o.outcome.statistics; },
          "a qlx.BuildStatistics")
      .def_property_readonly(
          "log", [](const PyOutcome& o) { return Text(o.log); },
          "the build's log, as qlxbuild prints it (CR LF line ends kept)");

  // Makes qlx.BuildError a subclass of the module's Error. RaiseBuildError looks it up by name at
  // each failure.
  PyObject* type = PyErr_NewExceptionWithDoc(
      "qlx.BuildError",
      "A build that failed; no file was written (an earlier file of the name stays). "
      "Attributes: code (qlx.BuildErrorCode), message (the log line naming the failure), "
      "stage (qlx.BuildStage), log (the whole log) and outcome (qlx.BuildOutcome).",
      m.attr("Error").ptr(), nullptr);
  // The new reference is then handed to the module by add_object, which steals it.
  if (type == nullptr) throw py::error_already_set();
  m.add_object("BuildError", py::reinterpret_steal<py::object>(type));
}

}  // namespace

// DefineOutcome runs first, so BuildError and the result types are registered before either
// function can be called.
void DefineBuilding(py::module_& m) {
  DefineOutcome(m);
  m.def(
      "build",
      [](const std::filesystem::path& target, py::object entries, std::string title,
         std::string description, std::string encoding, bool keyCaseSensitive, bool stripKey,
         bool rightToLeft, uint32_t indexBlock, uint32_t recordBlock, std::string compression,
         std::optional<std::filesystem::path> data, std::optional<unsigned> threads,
         py::object progress) {
        // The braces follow the field order of Options, not the parameter order: compression comes
        // fourth here but later in the signature.
        const Options options{title,    description, encoding,   compression, keyCaseSensitive,
                              stripKey, rightToLeft, indexBlock, recordBlock, data,
                              threads};
        return BuildPairs(target, entries, options, progress);
      },
      py::arg("target"), py::arg("entries"), py::kw_only(), py::arg("title") = "",
      py::arg("description") = "", py::arg("encoding") = "utf-8",
      py::arg("key_case_sensitive") = false, py::arg("strip_key") = true,
      py::arg("right_to_left") = false, py::arg("index_block") = 32, py::arg("record_block") = 64,
      py::arg("compression") = "standard", py::arg("data") = py::none(),
      py::arg("threads") = py::none(), py::arg("progress") = py::none(),
      R"(Builds the dictionary `target` from `entries`, any iterable of (key, html) str pairs.

The pairs are streamed: they are pulled one batch at a time and never listed in memory, so a
generator of millions of pairs is fine. The file is, byte for byte, what qlxbuild makes of
their equivalent Quolla text (format quolla-html): for each pair the key line, the html and a
line break unless it is empty, and the line "</>". A content read back therefore ends with
"\r\n".

encoding: "utf-8", "utf-16", "gbk" or "big5". compression: "standard", "fast" or "smallest".
index_block (16 to 128) and record_block (64 to 256) are block sizes in KiB. data: a folder of
resource files, built into the data archive beside the target. threads: compressing threads
(None: one per core). progress: called as progress(stage, percent) with a qlx.BuildStage;
an exception it raises stops the build and is raised again.

Returns a qlx.BuildOutcome. A failed build raises qlx.BuildError with the log. An option the
library refuses raises qlx.InvalidArgumentError (a ValueError) and nothing is built. An
exception raised by `entries` (a bad pair raises TypeError) stops the build and is raised
again, as is KeyboardInterrupt (Ctrl-C): no file is left either way. The GIL is released
while the build runs, except to pull pairs and report progress.)");
  // Only source, target and format may be passed by position; the rest are keyword-only.
  m.def(
      "build_source",
      [](const std::filesystem::path& source, const std::filesystem::path& target,
         std::optional<std::string> format, std::string title, std::string description,
         std::string encoding, bool keyCaseSensitive, bool stripKey, bool rightToLeft,
         uint32_t indexBlock, uint32_t recordBlock, std::string compression,
         std::optional<std::filesystem::path> data, std::optional<unsigned> threads,
         std::optional<std::filesystem::path> style, std::string alternates, bool dataOnly,
         py::object progress) {
        const Options options{title,    description, encoding,   compression, keyCaseSensitive,
                              stripKey, rightToLeft, indexBlock, recordBlock, data,
                              threads};
        // Format, style, alternates and data-only travel outside Options, because only
        // build_source takes them.
        return BuildSource(source, target, format, options, style, alternates, dataOnly, progress);
      },
      py::arg("source"), py::arg("target"), py::arg("format") = py::none(), py::kw_only(),
      py::arg("title") = "", py::arg("description") = "", py::arg("encoding") = "utf-8",
      py::arg("key_case_sensitive") = false, py::arg("strip_key") = true,
      py::arg("right_to_left") = false, py::arg("index_block") = 32, py::arg("record_block") = 64,
      py::arg("compression") = "standard", py::arg("data") = py::none(),
      py::arg("threads") = py::none(), py::arg("style") = py::none(),
      py::arg("alternates") = "copy", py::arg("data_only") = false,
      py::arg("progress") = py::none(),
      R"(Builds the dictionary `target` from the source file `source`, as qlxbuild does.

format: a source format name as qlxbuild's --format takes it ("quolla-html",
"quolla-compact", "kdic", "sugardict", "tab", "dictd", "stardict", "dsl", "xdxf", ...);
None takes it from the file's name (.ifo is stardict, .dsl dsl, ...), else "quolla-compact".
style: the compact formats' style file. alternates: "copy" or "link" (converted formats).
data_only: build only the data archive of `data`. The other options are qlx.build's.

Returns a qlx.BuildOutcome; raises qlx.BuildError with the log when the build fails,
qlx.InvalidArgumentError for a refused option, KeyboardInterrupt after Ctrl-C has stopped the
build (no file is left).)");
}

}  // namespace qlx::python
