// Objects of the module's classes made with __new__ and never initialised.
//
// Python can make an object of any class without its __init__
// (Simulation.__new__(Simulation)); pybind11 would hand such an object's
// unconstructed storage to the C++ methods. Each class's caster refuses it
// instead, with a TypeError, before any method, property or function that
// takes the object runs.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace python_api {

template <class T>
class InitialisedCaster : public pybind11::detail::type_caster_base<T> {
 public:
  bool load(pybind11::handle source, bool convert) {
    if (pybind11::isinstance<T>(source)) {
      auto* instance = reinterpret_cast<pybind11::detail::instance*>(source.ptr());
      const pybind11::detail::value_and_holder held =
          instance->get_value_and_holder(pybind11::detail::get_type_info(typeid(T)), false);
      if (!held || !held.holder_constructed()) {
        const std::string name = pybind11::str(pybind11::type::handle_of(source).attr("__qualname__"));
        throw pybind11::type_error("this " + name + " was made with __new__ and never initialised");
      }
    }
    return pybind11::detail::type_caster_base<T>::load(source, convert);
  }
};

}  // namespace python_api
