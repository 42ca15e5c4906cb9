// Looking up a signal element by name, and one value per element in order.
#include "python/src/signal_names.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <pybind11/numpy.h>

#include <algorithm>

#include "python/src/arguments.h"
#include "scenario/message_text.h"

namespace py = pybind11;

namespace python_api {

std::size_t IndexOf(const SignalNames& signals, const std::string& name, const char* what) {
  const auto found = std::find(signals.names.begin(), signals.names.end(), name);
  if (found != signals.names.end()) return static_cast<std::size_t>(found - signals.names.begin());
  // Shown escaped: a NUL in the name would otherwise cut the message short.
  throw py::key_error(fmt::format("no {} '{}' ({})", what, scenario::Shown(name), fmt::join(signals.names, ", ")));
}

std::vector<double> ValuesInOrder(py::handle given, const SignalNames& signals, const std::string& expected,
                                  const std::string& argument, const char* what) {
  const auto wrongShape = [&](py::handle array) {
    return py::value_error(expected + ", not an array of shape " + py::repr(array.attr("shape")).cast<std::string>());
  };
  const bool isArray = py::isinstance<py::array>(given);
  if (isArray && given.attr("ndim").cast<int>() != 1) throw wrongShape(given);
  if (!isArray && (PyUnicode_Check(given.ptr()) || PyBytes_Check(given.ptr()) || !PySequence_Check(given.ptr()))) {
    throw py::type_error(expected + ", not " + TypeName(given));
  }
  // An array's elements as Python numbers; a sequence's as they are, each checked as a number.
  const py::sequence sequence = py::reinterpret_borrow<py::sequence>(isArray ? given.attr("tolist")() : given);
  const std::size_t count = py::len(sequence);
  if (count != signals.names.size()) {
    throw py::value_error(fmt::format("{}: {} {} value{} given, the block has {} ({})", argument, count, what,
                                      count == 1 ? "" : "s", signals.names.size(), fmt::join(signals.names, ", ")));
  }
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) {
    const py::object element = sequence[i];
    // Nested lists are named by the shape NumPy sees in them.
    if (PyList_Check(element.ptr()) || PyTuple_Check(element.ptr()) || py::isinstance<py::array>(element)) {
      try {
        const py::object array = py::module_::import("numpy").attr("asarray")(given);
        if (array.attr("ndim").cast<int>() != 1) throw wrongShape(array);
      } catch (const py::error_already_set&) {
        // ragged: no shape; the element is refused below as no number
      }
    }
    values.push_back(RealOf(element, fmt::format("{} '{}'", what, scenario::Shown(signals.names[i]))));
  }
  return values;
}

}  // namespace python_api
