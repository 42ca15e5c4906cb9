// What every Octave gateway shares: arguments read, results built as Octave
// arrays, and failures raised as Octave errors carrying the engine's text.
#pragma once

#include <mex.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "octave/front_end.h"

namespace octave_gateway {

// Runs `body`; a failure of the engine becomes an Octave error with its
// message unchanged (a block's own text stays the block's) and an identifier
// "plantsim:KIND". Octave's own errors and interrupts pass through as they are.
// Whatever `body` holds is released by its destructors on either path:
// raising an Octave error unwinds the C++ frames, it never returns.
void Guard(const std::function<void()>& body);

// Raises an Octave error with exactly this message, through Octave's own
// error function: never one of the user's path that shadows it and returns.
[[noreturn]] void RaiseError(const std::string& identifier, const std::string& message);

// A real, full array of doubles or logicals, read element by element (a
// sparse one's data hold only its nonzeros).
bool IsRealArray(const mxArray* value);

// One row of text without NUL characters ('' included).
std::string TextArgument(const mxArray* argument, const char* what);
double ScalarArgument(const mxArray* argument, const char* what);
// A real scalar that is true or false (logical, or a number other than NaN).
bool FlagArgument(const mxArray* argument, const char* what);
// A real scalar that is a whole number in [lowest, highest].
std::int64_t IntegerArgument(const mxArray* argument, const char* what, std::int64_t lowest, std::int64_t highest);
// The one rule for indices in Octave: `index` counts from 1 to `count`;
// returns it counted from 0.
std::size_t ZeroBased(double index, std::size_t count, const std::string& what);
// Options given as a struct: null when absent, else one struct (no array of them).
const mxArray* OptionsArgument(const mxArray* argument, const char* what);

// A run's log as a struct: t (rows x 1), y (the outputs, rows x elements),
// x (the states when logged), signals (each output port and state by name),
// columns (the CSV's header) and stats.
mxArray* LogToStruct(const RunLog& log);

// Warnings (settings the user rarely means) as Octave warnings: a run's, or any.
void ShowWarnings(const RunLog& log);
void ShowWarnings(const std::vector<std::string>& warnings);

// An array this code made and drops again; Octave would free it only when the gateway call returns.
class OwnedArray {
 public:
  explicit OwnedArray(mxArray* array = nullptr) : array_(array) {}
  ~OwnedArray() { mxDestroyArray(array_); }
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;
  void Reset(mxArray* array) {
    mxDestroyArray(array_);
    array_ = array;
  }
  mxArray* get() const { return array_; }

 private:
  mxArray* array_;
};

mxArray* RowVector(const double* values, std::size_t count);
mxArray* TextCells(const std::vector<std::string>& texts);

}  // namespace octave_gateway
