// r = plantsim_sweep(sweep, 'key=value', 'key', value, ..., options): every case of a sweep file run as
// `plantsim sweep` runs them, its summary as a struct.
//
// The cases run one at a time: inside Octave a block's parameters are
// Octave's own arrays, whose functions serve one thread at a time.
#include <octave/quit.h>

#include <cstring>
#include <string>

#include "cli/sweep_table.h"
#include "octave/gateway_support.h"
#include "octave/override_arguments.h"

using namespace octave_gateway;

namespace {

// options.summary and options.save_runs; any other field is refused, so that a misspelt one is not ignored.
void ReadOptions(const mxArray* options, cli::SweepRequest& request) {
  if (options == nullptr) return;
  for (int field = 0; field < mxGetNumberOfFields(options); ++field) {
    const std::string name = mxGetFieldNameByNumber(options, field);
    const mxArray* value = mxGetFieldByNumber(options, 0, field);
    if (name == "summary") {
      request.summary = TextArgument(value, "options.summary");
    } else if (name == "save_runs") {
      request.saveRuns = TextArgument(value, "options.save_runs");
    } else {
      RaiseError("plantsim:argument", "options." + name + ": the sweep's options are summary and save_runs");
    }
  }
}

mxArray* ColumnOf(const cli::SummaryColumn& column) {
  if (!column.numeric) {
    mxArray* texts = mxCreateCellMatrix(static_cast<mwSize>(column.texts.size()), 1);
    for (std::size_t i = 0; i < column.texts.size(); ++i) {
      mxSetCell(texts, static_cast<mwIndex>(i), mxCreateString(column.texts[i].c_str()));
    }
    return texts;
  }
  mxArray* numbers = mxCreateDoubleMatrix(static_cast<mwSize>(column.numbers.size()), 1, mxREAL);
  if (!column.numbers.empty()) {
    std::memcpy(mxGetPr(numbers), column.numbers.data(), column.numbers.size() * sizeof(double));
  }
  return numbers;
}

// columns (the names in order), data (each column by its name), cases, failed.
mxArray* TableToStruct(const cli::SummaryTable& table) {
  const char* fields[] = {"columns", "data", "cases", "failed"};
  mxArray* result = mxCreateStructMatrix(1, 1, 4, fields);
  std::vector<std::string> names;
  mxArray* data = mxCreateStructMatrix(1, 1, 0, nullptr);
  for (const cli::SummaryColumn& column : table.columns) {
    names.push_back(column.name);
    mxSetFieldByNumber(data, 0, mxAddField(data, column.name.c_str()), ColumnOf(column));
  }
  mxSetField(result, 0, "columns", TextCells(names));
  mxSetField(result, 0, "data", data);
  mxSetField(result, 0, "cases", mxCreateDoubleScalar(static_cast<double>(table.rows)));
  mxSetField(result, 0, "failed", mxCreateDoubleScalar(static_cast<double>(table.failed)));
  return result;
}

}  // namespace

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  Guard([&] {
    if (nrhs < 1) {
      RaiseError("plantsim:argument", "usage: r = plantsim_sweep(sweep, 'key=value' or 'key', value, ..., options)");
    }
    const mxArray* options = nullptr;
    const ScenarioRequest overrides =
        RequestFromArguments(TextArgument(prhs[0], "the sweep file"), nrhs, prhs, 1, &options);
    cli::SweepRequest request;
    request.sweep = overrides.scenario;
    request.overrides.assignments = overrides.assignments;
    request.jobs = 1;
    ReadOptions(OptionsArgument(options, "the sweep's options"), request);
    cli::SummaryTable table;
    try {
      // Ctrl-C in Octave only marks the signal; the sweep looks at the mark while its cases run.
      table = cli::RunSweepInProcess(request, [] { return octave_signal_caught != 0; });
    } catch (const cli::SweepInterrupted&) {
      octave_quit();  // ends the call as Octave's own interrupt does
      throw;
    }
    ShowWarnings(table.warnings);
    plhs[0] = TableToStruct(table);
  });
}
