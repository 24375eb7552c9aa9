// The Python module `qlx`: reading and building dictionaries and data archives through
// libqlx.
#include "qlx_python.h"

PYBIND11_MODULE(qlx, m) {
  m.doc() =
      "Reads and builds Quolla dictionaries (.qlx) and data archives (.qld).\n\n"
      "qlx.open(path) opens either kind; qlx.build(target, entries) builds a dictionary from "
      "(key, html) pairs, qlx.build_source(source, target) from a source file. Failures raise "
      "qlx.Error or one of its subclasses.";
  qlx::python::DefineErrors(m);
  qlx::python::DefineReading(m);
  qlx::python::DefineBuilding(m);
}
