// Reading Python arguments with messages that name them.
#include "python/src/arguments.h"

#include <Python.h>

namespace py = pybind11;

namespace python_api {

namespace {

// The NumPy dtype kind of a scalar or 0-d array ('b', 'i', 'u', 'f', 'c', ...); 0 for anything else.
char NumpyKind(py::handle value) {
  // Attributes are tested before they are read, so an object without them gives 0 instead of
  // raising an AttributeError. An array with one or more dimensions also gives 0, even one holding
  // a single element, so the callers refuse it as not being a scalar.
  if (!py::hasattr(value, "dtype") || !py::hasattr(value, "ndim") || value.attr("ndim").cast<int>() != 0) return 0;
  const std::string kind = py::str(value.attr("dtype").attr("kind"));
  return kind.size() == 1 ? kind[0] : 0;
}

// Marked noreturn so that a function such as FlagOf may end with this call and need no return
// value after it.
[[noreturn]] void WrongType(py::handle value, const std::string& what, const char* expected) {
  throw py::type_error(what + " must be " + expected + ", not " + TypeName(value));
}

}  // namespace

std::string TypeName(py::handle value) { return py::str(value.get_type().attr("__name__")); }

std::string TextOf(py::handle value, const std::string& what) {
  if (!PyUnicode_Check(value.ptr())) WrongType(value, what, "a str");
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  // Python has set a UnicodeEncodeError here. It is cleared first, because the exception thrown
  // next is translated into a Python error of its own.
  if (text == nullptr) {
    PyErr_Clear();
    throw py::type_error(what + " must be a str that UTF-8 can encode (it holds a lone surrogate)");
  }
  // The buffer belongs to the str object, so it is copied. Passing the size keeps any NUL
  // characters inside the text.
  return std::string(text, static_cast<std::size_t>(size));
}

double RealOf(py::handle value, const std::string& what) {
  PyObject* object = value.ptr();
  // A float, or a subclass of it such as numpy.float64, without asking NumPy for its kind.
  if (PyFloat_Check(object)) return PyFloat_AS_DOUBLE(object);
  const char kind = NumpyKind(value);
  // Python's bool is a subclass of int, so PyLong_Check alone would take True as 1. NumPy's bool
  // ('b') and complex ('c') kinds are left out of the list and refused too.
  const bool real = (PyLong_Check(object) && !PyBool_Check(object)) || kind == 'i' || kind == 'u' || kind == 'f';
  if (!real) WrongType(value, what, "a real number");
  const double number = PyFloat_AsDouble(object);
  // -1.0 is both a legitimate value and the failure mark of PyFloat_AsDouble, so only a pending
  // Python error tells them apart. An int such as 10**400 ends here.
  if (number == -1.0 && PyErr_Occurred() != nullptr) {
    PyErr_Clear();  // an int beyond the doubles
    throw py::value_error(what + ": " + py::repr(value).cast<std::string>() + " is too large for a double");
  }
  return number;
}

std::int64_t IntegerOf(py::handle value, const std::string& what, std::int64_t lowest, std::int64_t highest) {
  PyObject* object = value.ptr();
  const char kind = NumpyKind(value);
  if (!((PyLong_Check(object) && !PyBool_Check(object)) || kind == 'i' || kind == 'u')) {
    WrongType(value, what, "a whole number (int)");
  }
  // PyNumber_Index turns a NumPy integer into a Python int, which the conversion below works on.
  // It returns a new reference, which the py::object takes over.
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(object));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  // An int beyond 64 bits sets the overflow flag instead of raising, so 2**70 gets the same range
  // message as a smaller number outside the limits.
  const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0 || number < lowest || number > highest) {
    throw py::value_error(what + " must be from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                          ", not " + py::repr(value).cast<std::string>());
  }
  return number;
}

bool FlagOf(py::handle value, const std::string& what) {
  // The ints 0 and 1 are neither a Python bool nor of NumPy kind 'b', so they are refused rather
  // than read as flags.
  if (PyBool_Check(value.ptr()) || NumpyKind(value) == 'b') return PyObject_IsTrue(value.ptr()) == 1;
  WrongType(value, what, "True or False");
}

std::filesystem::path PathOf(py::handle value, const std::string& what) {
  const bool pathLike = PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || py::hasattr(value, "__fspath__");
  if (!pathLike) WrongType(value, what, "a path (str, bytes or os.PathLike)");
  try {
    // os.fsencode calls __fspath__ where needed and encodes with the file system's encoding.
    // Unlike TextOf, it can carry the surrogates with which Python represents undecodable bytes in
    // file names.
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(value);
    return std::filesystem::path(std::string(encoded));
  } catch (const py::error_already_set& error) {
    throw py::type_error(what + " must be a path the system can name (" + std::string(error.what()) + ")");
  }
}

}  // namespace python_api
