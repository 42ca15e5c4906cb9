// Python arguments read as C++ values. A value of the wrong type raises a
// TypeError, one out of range a ValueError, each naming the argument (`what`),
// never with pybind11's own "Unable to cast" text.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace python_api {

// The type's name, for messages.
std::string TypeName(pybind11::handle value);

// A str that UTF-8 can encode (a lone surrogate cannot).
std::string TextOf(pybind11::handle value, const std::string& what);

// A real number: an int, a float or a NumPy real scalar; never a bool or a complex number.
double RealOf(pybind11::handle value, const std::string& what);

// A whole number (an int or a NumPy integer, never a bool) in [lowest, highest].
std::int64_t IntegerOf(pybind11::handle value, const std::string& what, std::int64_t lowest, std::int64_t highest);

// True or False (a NumPy bool included).
bool FlagOf(pybind11::handle value, const std::string& what);

// A file or folder given as str, bytes or os.PathLike, as the system names it.
std::filesystem::path PathOf(pybind11::handle value, const std::string& what);

}  // namespace python_api
