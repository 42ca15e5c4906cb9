// The package's exceptions, and the engine's and the scenario reader's errors raised as them.
//
// A scenario error reads as the command's one-line message without its
// "plantsim: " prefix; a block's error is the block's own text, unchanged.
#include "python/src/errors.h"

#include <Python.h>

#include <new>

#include "python/src/bindings.h"
#include "scenario/message_text.h"
#include "scenario/scenario_error.h"
#include "sim/errors.h"

namespace py = pybind11;

namespace python_api {

namespace {

// Owned by the module, whose attributes keep them alive as long as it lives.
PyObject* scenarioError = nullptr;
PyObject* blockError = nullptr;
PyObject* simulationError = nullptr;
PyObject* workLimitError = nullptr;
PyObject* trimError = nullptr;

PyObject* NewType(py::module_& module, const char* name, PyObject* base, const char* doc) {
  const std::string qualified = std::string("plantsim.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  if (type == nullptr) throw py::error_already_set();
  module.add_object(name, py::reinterpret_steal<py::object>(type));
  return type;
}

void Translate(std::exception_ptr raised) {
  try {
    std::rethrow_exception(raised);
  } catch (const scenario::ScenarioError& error) {
    PyErr_SetString(scenarioError, scenario::SafeLine(error.what()).c_str());
  } catch (const sim::BlockError& error) {
    PyErr_SetString(blockError, error.what());
  } catch (const sim::WorkLimitError& error) {
    PyErr_SetString(
        workLimitError,
        scenario::SafeLine(std::string(error.what()) + "; to allow more, set solver.max_major_steps").c_str());
  } catch (const sim::SimulationError& error) {
    PyErr_SetString(simulationError, scenario::SafeLine(error.what()).c_str());
  } catch (const sim::Interrupted& error) {
    PyErr_SetString(PyExc_KeyboardInterrupt, error.what());
  } catch (const std::bad_alloc&) {
    // Here, so that a run's rows so far can go with it (RaiseWithAttribute).
    PyErr_SetString(PyExc_MemoryError, "out of memory");
  }
  // Anything else goes on to pybind11's own translation (RuntimeError, ValueError, ...).
}

}  // namespace

py::handle TrimErrorType() { return trimError; }

void RaiseWithAttribute(std::exception_ptr raised, const char* name, const py::object& value) {
  try {
    std::rethrow_exception(raised);
  } catch (py::error_already_set& error) {
    error.value().attr(name) = value;
    throw;
  } catch (...) {
    Translate(raised);  // sets the Python error, or throws on what it does not translate
  }
  py::error_already_set error;
  error.value().attr(name) = value;
  throw error;
}

void BindErrors(py::module_& module) {
  scenarioError = NewType(module, "ScenarioError", PyExc_ValueError,
                          "A malformed scenario, override or argument; the message names the file and key.");
  blockError = NewType(module, "BlockError", PyExc_RuntimeError, "The block refused: its own text.");
  simulationError = NewType(module, "SimulationError", PyExc_RuntimeError,
                            "A setting the engine cannot run with, or a numerical failure of the solver.");
  workLimitError = NewType(module, "WorkLimitError", simulationError,
                           "A run that needs more major steps than solver.max_major_steps allows.");
  trimError = NewType(module, "TrimError", simulationError,
                      "No equilibrium within the ranges; `closest` is where the search ended.");
  py::register_exception_translator(Translate);
}

}  // namespace python_api
