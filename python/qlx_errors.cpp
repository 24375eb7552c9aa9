// qlx.Error and its subclasses: one per error code, so that callers catch what they can
// handle (a missing word is a KeyError, a file that cannot be read an OSError, a word the
// file's encoding cannot hold a ValueError) and still find the code and message on every one.
#include <array>

#include "qlx_python.h"

namespace qlx::python {

namespace {

// One row of the table DefineErrors walks to make a subclass: the code it stands for, the class's
// qualified name and docstring, and an optional second base.
struct ErrorClass {
  ErrorCode code;
  const char* name;  // qualified, as PyErr_NewException wants it
  // A built-in exception the class also derives from, such as KeyError or OSError, so Python code
  // can catch it under that name; nullptr gives qlx.Error as the only base.
  PyObject* extraBase;
  const char* doc;
};

// Indexed by the numeric value of a code, so the array has one slot for every value from 0 up to
// Exists; a code beyond that is handled by the fallback in ErrorObject.
constexpr size_t kCodes = static_cast<size_t>(ErrorCode::Exists) + 1;

// The classes made when the module is loaded, by code; [Ok] holds qlx.Error itself. Filled
// once at import (under the GIL) and only read afterwards.
std::array<PyObject*, kCodes>& Classes() {
  // Value-initialised, so a slot stays nullptr until DefineErrors fills it; ErrorObject checks for
  // this.
  static std::array<PyObject*, kCodes> classes{};
  return classes;
}

// Exception(message) with code, message and offset set on it.
py::object Made(PyObject* type, py::object arg, const Error& error) {
  // The type is called with a single argument, so that argument becomes the exception's args[0]
  // and its str(); code, message and offset are then set on the new instance.
  py::object exception = py::reinterpret_borrow<py::object>(type)(std::move(arg));
  exception.attr("code") = error.code;
  exception.attr("message") = Text(error.message);
  exception.attr("offset") = error.offset;
  return exception;
}

}  // namespace

// The "replace" handler turns bad bytes into U+FFFD instead of failing, so a null result comes
// only from another failure, such as running out of memory.
py::str Text(std::string_view utf8) {
  PyObject* text =
      PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

py::object ErrorObject(const Error& error, std::string_view key) {
  const size_t index = static_cast<size_t>(error.code);
  // Falls back to qlx.Error when the code is outside the array or its slot was never filled.
  PyObject* type = index < kCodes && Classes()[index] != nullptr ? Classes()[index] : Classes()[0];
  // A KeyError shows its argument as the missing key, as a dict's does.
  if (error.code == ErrorCode::NotFound && !key.empty()) return Made(type, Text(key), error);
  // Every other code, and NotFound without a key, takes the message as its argument: a Damaged
  // error gives DamagedError(message).
  return Made(type, Text(error.message), error);
}

void RaiseError(const Error& error, std::string_view key) {
  const py::object exception = ErrorObject(error, key);
  // Setting the instance's own type and the instance itself raises this very object with its
  // attributes. error_already_set then carries it back to Python through pybind11.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

void DefineErrors(py::module_& m) {
  // The enum is registered before any exception object is made, because setting the code attribute
  // converts an ErrorCode through this registration.
  py::enum_<ErrorCode>(m, "ErrorCode", "The code of a qlx.Error: what kind of failure it is.")
      .value("Ok", ErrorCode::Ok, "no failure")
      .value("NotFound", ErrorCode::NotFound, "no entry or resource under the key asked for")
      .value("Damaged", ErrorCode::Damaged, "the file is damaged (see Error.offset)")
      .value("Io", ErrorCode::Io, "the file cannot be opened, read or written")
      .value("NotThisKind", ErrorCode::NotThisKind,
             "not a dictionary or data archive, or not the kind the call needs")
      .value("Unsupported", ErrorCode::Unsupported,
             "a file of this family the library cannot read (encrypted, unknown encoding)")
      .value("Unencodable", ErrorCode::Unencodable,
             "the word cannot be written in the file's encoding, so no key can equal it")
      .value("InvalidArgument", ErrorCode::InvalidArgument, "a value the library refuses")
      .value("UnsafeKey", ErrorCode::UnsafeKey,
             "an archive key that would name a file outside the folder extracted to")
      .value("Exists", ErrorCode::Exists, "a file to be written exists");

  // The base is made first: every subclass below names it as a base, and slot [0] is the fallback
  // class.
  PyObject* base = PyErr_NewExceptionWithDoc(
      "qlx.Error",
      "Base of every failure the library reports. Attributes: code (qlx.ErrorCode), message "
      "(str) and offset (int: where in the file the damage lies, for a Damaged error).",
      PyExc_Exception, nullptr);
  if (base == nullptr) throw py::error_already_set();
  // The module keeps a reference to the class, so the raw pointer kept in Classes() stays valid
  // while the module is alive.
  m.add_object("Error", py::reinterpret_steal<py::object>(base));
  Classes()[0] = base;

  const ErrorClass subclasses[] = {
      {ErrorCode::NotFound, "qlx.NotFoundError", PyExc_KeyError,
       "No entry or resource under the key asked for; a KeyError whose argument is the key."},
      {ErrorCode::Damaged, "qlx.DamagedError", nullptr,
       "The file is damaged; offset tells where the first fault lies."},
      {ErrorCode::Io, "qlx.IoError", PyExc_OSError,
       "The file cannot be opened, read or written; also an OSError."},
      {ErrorCode::NotThisKind, "qlx.NotThisKindError", nullptr,
       "Not a dictionary or data archive, or not the kind the call needs."},
      {ErrorCode::Unsupported, "qlx.UnsupportedError", nullptr,
       "A file of this family that the library cannot read (encrypted, unknown encoding)."},
      {ErrorCode::Unencodable, "qlx.UnencodableError", PyExc_ValueError,
       "The word cannot be written in the file's encoding, so no entry can have it as key. "
       "Not the same as a miss; also a ValueError."},
      {ErrorCode::InvalidArgument, "qlx.InvalidArgumentError", PyExc_ValueError,
       "A value the library refuses (an unknown option value, ...); also a ValueError."},
      {ErrorCode::UnsafeKey, "qlx.UnsafeKeyError", nullptr,
       "A data archive's key that would name a file outside the folder it is extracted to "
       "(an absolute path, a '..' segment, a drive letter) or names no file."},
      {ErrorCode::Exists, "qlx.ExistsError", PyExc_FileExistsError,
       "A file to be written exists and overwriting was not asked for; also a "
       "FileExistsError."},
  };
  for (const ErrorClass& c : subclasses) {
    // With a second base the class gets the tuple (qlx.Error, extra). Otherwise it gets qlx.Error
    // alone, which PyErr_NewExceptionWithDoc also accepts as its base argument.
    py::object bases = c.extraBase != nullptr
                           ? py::object(py::make_tuple(py::handle(base), py::handle(c.extraBase)))
                           : py::reinterpret_borrow<py::object>(base);
    PyObject* type = PyErr_NewExceptionWithDoc(c.name, c.doc, bases.ptr(), nullptr);
    if (type == nullptr) throw py::error_already_set();
    const std::string_view qualified = c.name;
    // The module attribute is the name after the first dot, so "qlx.NotFoundError" is added as
    // NotFoundError.
    m.add_object(std::string(qualified.substr(qualified.find('.') + 1)).c_str(),
                 py::reinterpret_steal<py::object>(type));
    // Ok has no row in the table, so its slot keeps qlx.Error.
    Classes()[static_cast<size_t>(c.code)] = type;
  }
}

}  // namespace qlx::python
