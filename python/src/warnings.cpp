// Scenario warnings through Python's warnings machinery.
#include "python/src/warnings.h"

#include <pybind11/pybind11.h>

namespace python_api {

// Issues scenario warnings through Python's warning filters, stopping at the first one they turn
// into an error; the caller must hold the GIL.
void WarnAbout(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 2) != 0) throw pybind11::error_already_set();
  }
}

void WarnAbout(const scenario::Scenario& scenario) { WarnAbout(scenario.warnings); }

}  // namespace python_api
