// Shared parts of the Octave gateways.
#include "octave/gateway_support.h"

#include <fmt/format.h>
#include <octave/quit.h>

#include <array>
#include <cmath>

#include "octave/interpreter_calls.h"

namespace octave_gateway {

// Turns gateway arguments into checked C++ values and run results into Octave arrays, with every
// failure raised as an Octave error. The argument readers build on one another: flags and whole
// numbers go through the scalar check, which in turn relies on the real-array test. In the other
// direction, a row-major log is cut into column-major matrices and gathered in a struct. Errors
// leave through this one function, which does not return, so the code after a failed check can
// rely on what was checked.
void RaiseError(const std::string& identifier, const std::string& message) {
  // Not mexErrMsgIdAndTxt, which puts the gateway's name before the message.
  RaiseOctaveError(identifier, message);
}

void Guard(const std::function<void()>& body) {
  // Declared outside the try so that the error is raised after the handlers have ended, not from
  // inside one of them.
  Failure failure;
  try {
    body();
    return;
  } catch (const octave::execution_exception&) {
    // Octave's own exceptions are caught ahead of the general handlers below, which would
    // otherwise turn an interrupt or an exit into an ordinary error.
    throw;
  } catch (const octave::interrupt_exception&) {
    throw;
  } catch (const octave::exit_exception&) {
    throw;
  } catch (const std::exception& error) {
    failure = DescribeFailure(error);
  } catch (...) {
    failure = Failure{"plantsim:error", "unknown failure"};
  }
  // A run stopped by Ctrl-C ends as Octave's own interrupt does.
  if (failure.identifier == "plantsim:interrupted") octave_quit();
  // An interrupted run gets here too if octave_quit finds no interrupt pending and returns; it
  // then ends with its own identifier and message.
  RaiseError(failure.identifier, failure.message);
}

bool IsRealArray(const mxArray* value) {
  return (mxIsDouble(value) || mxIsLogical(value)) && !mxIsComplex(value) && !mxIsSparse(value);
}

std::string TextArgument(const mxArray* argument, const char* what) {
  if (!mxIsChar(argument)) RaiseError("plantsim:argument", std::string(what) + " must be a text");
  // The rows of a char matrix would be read column by column, interleaved.
  if (mxGetNumberOfDimensions(argument) > 2 || mxGetM(argument) > 1) {
    RaiseError("plantsim:argument", std::string(what) + " must be one row of text, not a char matrix");
  }
  // The C string belongs to Octave's allocator, so it is copied and freed before the length check,
  // which may raise. An empty '' has no rows and no elements, and passes as an empty string.
  char* text = mxArrayToString(argument);
  std::string copy = text != nullptr ? text : "";
  mxFree(text);
  // A NUL would end the text early, and the rest would be dropped unseen.
  if (copy.size() != mxGetNumberOfElements(argument)) {
    RaiseError("plantsim:argument", std::string(what) + " must be one row of text without NUL characters");
  }
  return copy;
}

// Logical scalars are accepted and read as 0 or 1, while an empty array fails the element count.
// NaN and the infinities pass, so callers that cannot use them check for themselves.
double ScalarArgument(const mxArray* argument, const char* what) {
  if (!IsRealArray(argument) || mxGetNumberOfElements(argument) != 1) {
    RaiseError("plantsim:argument", std::string(what) + " must be a real scalar");
  }
  return mxGetScalar(argument);
}

bool FlagArgument(const mxArray* argument, const char* what) {
  const double value = ScalarArgument(argument, what);
  // NaN compares unequal to zero and would count as true without this check. Other nonzero
  // numbers, such as 0.5 or -1, are true.
  if (std::isnan(value)) RaiseError("plantsim:argument", std::string(what) + " must be true or false, not NaN");
  return value != 0.0;
}

std::int64_t IntegerArgument(const mxArray* argument, const char* what, std::int64_t lowest, std::int64_t highest) {
  const double value = ScalarArgument(argument, what);
  // Compared as doubles before any conversion: NaN, the infinities and huge values fail here.
  if (!(value >= static_cast<double>(lowest) && value <= static_cast<double>(highest) && value == std::floor(value))) {
    RaiseError("plantsim:argument",
               fmt::format("{} must be a whole number from {} to {}, not {}", what, lowest, highest, value));
  }
  return static_cast<std::int64_t>(value);
}

std::size_t ZeroBased(double index, std::size_t count, const std::string& what) {
  // Written as a negated conjunction so that NaN, for which each comparison is false, is refused.
  // With a count of 5, index 3 returns 2, while 0, 6 and 2.5 raise.
  if (!(index >= 1.0 && index <= static_cast<double>(count) && index == std::floor(index))) {
    RaiseError("plantsim:argument", count == 0
                                        ? fmt::format("{}: there is none to index, not {}", what, index)
                                        : fmt::format("{} must be an index from 1 to {}, not {}", what, count, index));
  }
  return static_cast<std::size_t>(index) - 1;
}

// The pointer returned is the caller's own array, not a copy. A struct array with no elements is
// refused like one with several.
const mxArray* OptionsArgument(const mxArray* argument, const char* what) {
  if (argument == nullptr) return nullptr;
  if (!mxIsStruct(argument) || mxGetNumberOfElements(argument) != 1) {
    const std::string given = mxIsStruct(argument) ? "a struct array" : std::string("a ") + mxGetClassName(argument);
    RaiseError("plantsim:argument", std::string(what) + " must be one struct, not " + given);
  }
  return argument;
}

mxArray* RowVector(const double* values, std::size_t count) {
  mxArray* vector = mxCreateDoubleMatrix(1, static_cast<mwSize>(count), mxREAL);
  std::copy(values, values + count, mxGetPr(vector));
  return vector;
}

mxArray* TextCells(const std::vector<std::string>& texts) {
  mxArray* cells = mxCreateCellMatrix(1, static_cast<mwSize>(texts.size()));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The cell array takes over each new string, so only the outer array is left to free. An empty
    // list gives a 1 x 0 cell.
    mxSetCell(cells, static_cast<mwIndex>(i), mxCreateString(texts[i].c_str()));
  }
  return cells;
}

namespace {

// Columns [first, first + width) of the log, rows x width.
mxArray* Columns(const RunLog& log, std::size_t first, std::size_t width) {
  const std::size_t rows = log.rows();
  const std::size_t stride = log.columns.size();
  mxArray* matrix = mxCreateDoubleMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(width), mxREAL);
  double* out = mxGetPr(matrix);
  for (std::size_t c = 0; c < width; ++c) {
    // The log is stored row by row and Octave's matrix column by column. With 3 rows, the element
    // at row 1, column 1 lands in out[4] and is read from values[stride + first + 1].
    for (std::size_t r = 0; r < rows; ++r) out[c * rows + r] = log.values[r * stride + first + c];
  }
  return matrix;
}

mxArray* Statistics(const RunStatistics& s) {
  const char* fields[] = {"major_steps", "derivative_evaluations", "zero_crossing_events", "time_events",
                          "solver_resets"};
  mxArray* stats = mxCreateStructMatrix(1, 1, 5, fields);
  // The values must stand in the same order as the field names above, since the loop pairs them by
  // position.
  const std::array<std::int64_t, 5> values{s.majorSteps, s.derivativeEvaluations, s.zeroCrossingEvents,
                                           s.timeEvents, s.solverResets};
  for (int i = 0; i < 5; ++i) mxSetField(stats, 0, fields[i], mxCreateDoubleScalar(static_cast<double>(values[i])));
  return stats;
}

}  // namespace

void ShowWarnings(const RunLog& log) { ShowWarnings(log.warnings); }

void ShowWarnings(const std::vector<std::string>& warnings) {
  // The text goes through "%s" so that a percent sign in a warning is not read as a format.
  for (const std::string& warning : warnings) mexWarnMsgIdAndTxt("plantsim:warning", "%s", warning.c_str());
}

mxArray* LogToStruct(const RunLog& log) {
  // The columns a group list spans, from its first group's first column.
  const auto span = [](const std::vector<LogGroup>& groups) {
    std::size_t width = 0;
    for (const LogGroup& group : groups) width += group.width;
    return width;
  };
  // The offsets below rest on the column order time, outputs, inputs, states. With 2 output
  // columns and 1 input column, y starts at column 1, u at 3 and x at 4. Groups that were not
  // logged have width 0 and give matrices with no columns.
  const std::size_t outputs = span(log.outputs);
  const std::size_t inputs = span(log.inputs);

  const char* fields[] = {"t", "y", "u", "x", "signals", "columns", "stats"};
  mxArray* result = mxCreateStructMatrix(1, 1, 7, fields);
  mxSetField(result, 0, "t", Columns(log, 0, log.columns.empty() ? 0 : 1));
  mxSetField(result, 0, "y", Columns(log, 1, outputs));
  mxSetField(result, 0, "u", Columns(log, 1 + outputs, inputs));
  // Each state takes exactly one column, so the number of groups serves as the width here.
  mxSetField(result, 0, "x", Columns(log, 1 + outputs + inputs, log.states.size()));

  mxArray* signals = mxCreateStructMatrix(1, 1, 0, nullptr);
  for (const std::vector<LogGroup>* groups : {&log.outputs, &log.inputs, &log.states}) {
    for (const LogGroup& group : *groups) {
      // The struct starts without fields and gains one per group. A negative number means the
      // field could not be added; that group is then left out of signals, though its columns
      // remain in y, u or x.
      const int field = mxAddField(signals, group.name.c_str());
      if (field >= 0) mxSetFieldByNumber(signals, 0, field, Columns(log, group.firstColumn, group.width));
    }
  }
  mxSetField(result, 0, "signals", signals);
  mxSetField(result, 0, "columns", TextCells(log.columns));
  mxSetField(result, 0, "stats", Statistics(log.statistics));
  return result;
}

}  // namespace octave_gateway
