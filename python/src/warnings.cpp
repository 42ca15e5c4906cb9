// Scenario warnings through Python's warnings machinery.
#include "python/src/warnings.h"

#include <pybind11/pybind11.h>

namespace python_api {

void WarnAbout(const scenario::Scenario& scenario) {
  for (const std::string& warning : scenario.warnings) {
    if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 2) != 0) throw pybind11::error_already_set();
  }
}

}  // namespace python_api
