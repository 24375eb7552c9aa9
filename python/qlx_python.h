// The Python module `qlx` over libqlx: what its binding files share. Every call into the
// library that reads or writes blocks runs with the GIL released; a Reader is locked while it
// is used, since Python threads may share one.
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

#include "qlx/error.h"

namespace qlx::python {

namespace py = pybind11;

// qlx.ErrorCode and the exception family: qlx.Error and one subclass per code.
void DefineErrors(py::module_& m);
// qlx.open, qlx.Dictionary, qlx.DataArchive and their iterators.
void DefineReading(py::module_& m);
// qlx.build, qlx.build_source, qlx.BuildOutcome, qlx.BuildError.
void DefineBuilding(py::module_& m);

// The exception object of `error`: the qlx.Error subclass of its code, with the attributes
// code, message and offset. NotFound gives qlx.NotFoundError (a KeyError) whose argument is
// `key` when one is given. Needs the GIL.
[[nodiscard]] py::object ErrorObject(const Error& error, std::string_view key = {});
// Raises ErrorObject(error, key) as a Python exception.
[[noreturn]] void RaiseError(const Error& error, std::string_view key = {});

// A str of UTF-8 text; bytes that are not UTF-8 become U+FFFD rather than failing the call.
[[nodiscard]] py::str Text(std::string_view utf8);

}  // namespace qlx::python
