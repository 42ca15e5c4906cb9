// Converting Python values to TOML scenario values.
#include "python/src/scenario_values.h"

#include <Python.h>
#include <toml++/toml.h>

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "python/src/arguments.h"
#include "scenario/scenario.h"
#include "scenario/toml_text.h"

namespace py = pybind11;

namespace python_api {

namespace {

// The parameter class of a NumPy dtype; empty when no class holds its values.
std::string ClassOf(const py::handle dtype) {
  // NumPy's kind letter gives the family and the item size the width. An 8-byte "i" is "int64"; a
  // 16-byte "c" is 128 bits, two parts of 64, hence "double"; an 8-byte "c" is "single". Half and
  // extended precision fit neither width and give the empty string.
  const std::string kind = py::str(dtype.attr("kind"));
  const int bits = 8 * dtype.attr("itemsize").cast<int>();
  if (kind == "b") return "logical";
  if (kind == "i") return "int" + std::to_string(bits);
  if (kind == "u") return "uint" + std::to_string(bits);
  const int partBits = kind == "c" ? bits / 2 : bits;
  if ((kind == "f" || kind == "c") && partBits == 64) return "double";
  if ((kind == "f" || kind == "c") && partBits == 32) return "single";
  return "";
}

// Converts one Python value at a time by recursion: containers call Put for each element, and
// NumPy arrays become a table whose values go back through Put as plain lists. The tests in Put
// run from special to general, so their order matters.
class TomlBuilder {
 public:
  // The NumPy and abc types are looked up once per builder, not for each value converted.
  TomlBuilder()
      : ndarray_(py::module_::import("numpy").attr("ndarray")),
        numpyScalar_(py::module_::import("numpy").attr("generic")),
        mapping_(py::module_::import("collections.abc").attr("Mapping")) {}

  // `value` under `key` of `table`; `key` is dotted, the scenario key it names.
  void Add(toml::table& table, const std::string& key, py::handle value) { Put(table, key, key, value, 0); }

 private:
  // Stores `value` as `name` of a table, or appends it to an array; `where`
  // is the dotted key that messages name.
  template <class Container>
  void Put(Container& container, std::string_view name, const std::string& where, py::handle value, int depth) {
    // As deep as a scenario file may nest its values; a list that holds
    // itself, or one nested far deeper, would otherwise exhaust the stack.
    constexpr int kMaxDepth = 256;
    // The value itself is at depth 0 and each list or dict adds one, so depth 256 passes and 257
    // is refused. A list that holds itself therefore ends in a ValueError.
    if (depth > kMaxDepth) {
      throw py::value_error("key '" + where + "': values nested more than " + std::to_string(kMaxDepth) +
                            " deep (a list or dict that holds itself?)");
    }
    // Tables and arrays take values through different calls, so the choice is made at compile
    // time. For an array the name is ignored, which is why elements are passed an empty one.
    const auto store = [&](auto&& converted) {
      if constexpr (std::is_same_v<Container, toml::array>) {
        container.push_back(std::forward<decltype(converted)>(converted));
      } else {
        container.insert_or_assign(name, std::forward<decltype(converted)>(converted));
      }
    };
    if (py::isinstance(value, ndarray_)) return store(ParameterTable(where, value));
    if (py::isinstance(value, numpyScalar_)) return Put(container, name, where, value.attr("item")(), depth);
    // Has to come before the integer test: Python's bool is a subclass of int, and True would
    // otherwise be stored as 1.
    if (PyBool_Check(value.ptr())) return store(value.cast<bool>());
    if (PyLong_Check(value.ptr())) {
      int overflow = 0;
      // Out of range, this call sets `overflow` and raises no Python error, so the message can
      // name the key. 2**63 - 1 still fits, 2**63 does not.
      const long long integer = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
      if (overflow != 0) {
        throw py::value_error("key '" + where + "': " + py::repr(value).cast<std::string>() +
                              " does not fit a 64-bit integer");
      }
      return store(static_cast<std::int64_t>(integer));
    }
    if (PyFloat_Check(value.ptr())) return store(value.cast<double>());
    // TOML has no complex type, so 1+2j becomes the table { value = 1.0, imag = 2.0 }, the same
    // two keys a complex array uses.
    if (PyComplex_Check(value.ptr())) {
      toml::table complex;
      complex.insert("value", PyComplex_RealAsDouble(value.ptr()));
      complex.insert("imag", PyComplex_ImagAsDouble(value.ptr()));
      return store(std::move(complex));
    }
    if (PyUnicode_Check(value.ptr())) return store(TextOf(value, "key '" + where + "'"));
    if (py::isinstance(value, mapping_)) {
      toml::table table;
      for (py::handle key : value) {
        // Keys are not converted: 1 is refused, not turned into "1".
        if (!PyUnicode_Check(key.ptr())) {
          throw py::type_error("key '" + where + "': table keys are strings, not " + TypeName(key));
        }
        const std::string part = TextOf(key, "key '" + where + "': a table key");
        // The key goes in as it stands, and only `where` grows by a dotted part, so a message
        // about a nested value shows the whole path to it.
        Put(table, part, where + "." + part, value[key], depth + 1);
      }
      return store(std::move(table));
    }
    if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
      toml::array array;
      // Elements share the key of their list in messages, without an index.
      for (py::handle element : value) Put(array, {}, where, element, depth + 1);
      return store(std::move(array));
    }
    // None, bytes and sets end up here, since no test above accepts them.
    throw py::type_error("key '" + where + "': a " + TypeName(value) +
                         " is no scenario value (numbers, booleans, strings, lists, dicts, NumPy arrays)");
  }

  // A NumPy array as the parameter table { class, size, value, imag }: a
  // 0-d array is 1x1, a 1-d array a row.
  toml::table ParameterTable(const std::string& where, py::handle array) {
    const py::object dtype = array.attr("dtype");
    const std::string className = ClassOf(dtype);
    // Refused before any values are read, so strings, objects and dates never reach the conversion
    // of elements.
    if (className.empty()) {
      throw py::type_error("key '" + where + "': a NumPy array of dtype " + py::str(dtype).cast<std::string>() +
                           " is no block parameter (booleans, integers, single or double, real or complex)");
    }
    toml::table table;
    table.insert("class", className);
    const py::tuple shape = array.attr("shape");
    toml::array size;
    // Missing dimensions are filled with leading ones: a 1-d array of 3 gets size [1, 3], a 0-d
    // array [1, 1]. Two or more dimensions are kept as they are.
    for (std::size_t i = shape.size(); i < 2; ++i) size.push_back(std::int64_t{1});
    for (py::handle extent : shape) size.push_back(extent.cast<std::int64_t>());
    table.insert("size", std::move(size));
    // Column by column, as the array library stores them.
    const bool complex = py::str(dtype.attr("kind")).cast<std::string>() == "c";
    // ravel("F") runs down the columns, so [[1, 2], [3, 4]] gives 1, 3, 2, 4, and tolist turns the
    // elements into plain Python numbers. The result is a flat list even for a 0-d array.
    const auto elements = [](py::handle part) { return part.attr("ravel")("F").attr("tolist")(); };
    // Depth starts again at 0, which is harmless for a flat list. An unsigned value above the
    // 64-bit signed range is still refused, under the key with ".value" added.
    Put(table, "value", where + ".value", elements(complex ? array.attr("real") : array), 0);
    if (complex) Put(table, "imag", where + ".imag", elements(array.attr("imag")), 0);
    return table;
  }

  py::object ndarray_;
  py::object numpyScalar_;
  py::object mapping_;
};

void SetAll(scenario::ScenarioFile& file, const std::vector<Override>& overrides) {
  TomlBuilder builder;
  for (const auto& [key, value] : overrides) {
    toml::table holder;
    // The whole dotted key is one literal key of a throwaway table, so the converted value can be
    // fetched with the same string. SetValue gets the key to place it in the scenario.
    builder.Add(holder, key, value);
    scenario::SetValue(file, key, *holder.get(key));
  }
}

}  // namespace

scenario::PreparedScenario PrepareScenarioFile(const std::filesystem::path& path,
                                               const std::vector<Override>& overrides,
                                               const std::vector<std::filesystem::path>& blockPath) {
  scenario::ScenarioFile file = scenario::ReadScenarioFile(path);
  // Overrides go in after the file is read and before it is prepared, so preparation sees the
  // final values.
  SetAll(file, overrides);
  return scenario::PrepareScenario(std::move(file), blockPath);
}

scenario::PreparedScenario PrepareScenarioOf(const std::string& name, const std::vector<Override>& overrides,
                                             const std::vector<std::filesystem::path>& blockPath) {
  // Only the name is filled in, so every value set here comes from the overrides.
  scenario::ScenarioFile file{name, {}, {}};
  SetAll(file, overrides);
  return scenario::PrepareScenario(std::move(file), blockPath);
}

std::vector<std::string> AssignmentsOf(const std::vector<Override>& overrides) {
  TomlBuilder builder;
  std::vector<std::string> assignments;
  for (const auto& [key, value] : overrides) {
    // The text is split at '=' by its reader: key "a=b" with value 1 would give "a=b=1", which
    // cannot be told from key "a" with another value.
    if (key.find('=') != std::string::npos) throw py::value_error("key '" + key + "': a scenario key holds no '='");
    toml::table holder;
    builder.Add(holder, key, value);
    assignments.push_back(key + "=" + scenario::TomlLine(*holder.get(key)));
  }
  return assignments;
}

std::vector<Override> OverridesOf(const py::kwargs& keywords) {
  std::vector<Override> overrides;
  // The handles are borrowed, so `keywords` must outlive the returned list.
  for (auto [key, value] : keywords) overrides.emplace_back(TextOf(key, "a keyword argument's name"), value);
  return overrides;
}

std::vector<std::filesystem::path> FoldersOf(py::handle folders) {
  // Tested before the iterable case because a string is iterable too: "blocks" would otherwise
  // become six folders of one letter each.
  if (PyUnicode_Check(folders.ptr()) || PyBytes_Check(folders.ptr()) || py::hasattr(folders, "__fspath__")) {
    return {PathOf(folders, "block_path")};
  }
  if (!py::isinstance<py::iterable>(folders)) {
    throw py::type_error("block_path must be a folder or a list of folders, not " + TypeName(folders));
  }
  std::vector<std::filesystem::path> paths;
  // An empty sequence gives an empty list, which is what the bindings' default of () relies on.
  for (py::handle folder : folders) paths.push_back(PathOf(folder, "block_path's folders"));
  return paths;
}

}  // namespace python_api
