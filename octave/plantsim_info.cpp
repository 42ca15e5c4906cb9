// plantsim_info(block) prints what `plantsim info` prints; info = plantsim_info(block) returns it as a struct,
// with the version of plantsim that read it.
#include "octave/gateway_support.h"
#include "plantsim/version.h"

using namespace octave_gateway;

namespace {

// Inputs add their range (the commands that act, a trim's bounds; [] when
// unbounded), states their scale (the magnitude over which the block's
// behaviour changes, the floor of the linearization's step).
enum class Items { kInputs, kOutputs, kStates };

// Builds a 1 x N struct array for all three kinds of signal. The first six fields are common;
// `items` decides whether a seventh exists and what it is called.
mxArray* Signals(const std::vector<NamedSignal>& signals, Items items) {
  const char* fields[] = {"name",
                          "unit",
                          "meaning",
                          "width",
                          "direct_feedthrough",
                          "sample_time",
                          items == Items::kStates ? "scale" : "range"};
  // Outputs have neither range nor scale: a count of 6 makes mxCreateStructMatrix stop before the
  // seventh name, which would otherwise be "range" for them.
  const int count = items == Items::kOutputs ? 6 : 7;
  mxArray* list = mxCreateStructMatrix(1, static_cast<mwSize>(signals.size()), count, fields);
  for (std::size_t i = 0; i < signals.size(); ++i) {
    const NamedSignal& s = signals[i];
    const auto index = static_cast<mwIndex>(i);
    mxSetField(list, index, "name", mxCreateString(s.name.c_str()));
    mxSetField(list, index, "unit", mxCreateString(s.unit.c_str()));
    mxSetField(list, index, "meaning", mxCreateString(s.meaning.c_str()));
    mxSetField(list, index, "width", mxCreateDoubleScalar(s.width));
    mxSetField(list, index, "direct_feedthrough", mxCreateLogicalScalar(s.directFeedThrough));
    // A row of period and offset, in the same order as the columns of the block's sample_times
    // table.
    const double rate[] = {s.samplePeriod, s.sampleOffset};
    mxSetField(list, index, "sample_time", RowVector(rate, 2));
    if (items == Items::kInputs) {
      // Without a range the zeros are only placeholders: a length of 0 is passed, so the field is
      // empty and cannot be mistaken for the range [0 0]. A range of -5 to 5 gives [-5 5].
      const double bounds[] = {s.range ? s.range->first : 0.0, s.range ? s.range->second : 0.0};
      mxSetField(list, index, "range", RowVector(bounds, s.range ? 2 : 0));
    } else if (items == Items::kStates) {
      mxSetField(list, index, "scale", mxCreateDoubleScalar(s.scale));
    }
  }
  return list;
}

// The element counts from 1, as every index in Octave.
mxArray* DeadZones(const std::vector<BlockDeadZone>& zones) {
  // Here `region` is a text and `inside` and `outer` are numbers, unlike the dead_zones that a
  // linearization returns, where `region` is a number and `inside` a flag.
  const char* fields[] = {"name", "region", "element", "inside", "outer", "meaning"};
  mxArray* list = mxCreateStructMatrix(1, static_cast<mwSize>(zones.size()), 6, fields);
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const auto index = static_cast<mwIndex>(i);
    mxSetField(list, index, "name", mxCreateString(zones[i].name.c_str()));
    mxSetField(list, index, "region", mxCreateString(zones[i].region.c_str()));
    mxSetField(list, index, "element", mxCreateDoubleScalar(zones[i].element + 1));
    // Passed as doubles, which hold whole numbers exactly up to 2^53 in magnitude.
    mxSetField(list, index, "inside", mxCreateDoubleScalar(static_cast<double>(zones[i].inside)));
    mxSetField(list, index, "outer", mxCreateDoubleScalar(static_cast<double>(zones[i].outer)));
    mxSetField(list, index, "meaning", mxCreateString(zones[i].meaning.c_str()));
  }
  return list;
}

// Each parameter's default is a single real number, so it is given as a scalar; no parameters
// gives a 1 x 0 struct array.
mxArray* Parameters(const std::vector<BlockParameter>& parameters) {
  const char* fields[] = {"name", "default", "meaning"};
  mxArray* list = mxCreateStructMatrix(1, static_cast<mwSize>(parameters.size()), 3, fields);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const auto index = static_cast<mwIndex>(i);
    mxSetField(list, index, "name", mxCreateString(parameters[i].name.c_str()));
    mxSetField(list, index, "default", mxCreateDoubleScalar(parameters[i].defaultValue));
    mxSetField(list, index, "meaning", mxCreateString(parameters[i].meaning.c_str()));
  }
  return list;
}

// Keeps the order of `dwork`, so an entry's place in the list is its 1-based index there. The
// width is a count of elements and is not shifted by one.
mxArray* Work(const std::vector<BlockWork>& dwork) {
  const char* fields[] = {"name", "width", "type", "discrete_state"};
  mxArray* list = mxCreateStructMatrix(1, static_cast<mwSize>(dwork.size()), 4, fields);
  for (std::size_t i = 0; i < dwork.size(); ++i) {
    const auto index = static_cast<mwIndex>(i);
    mxSetField(list, index, "name", mxCreateString(dwork[i].name.c_str()));
    mxSetField(list, index, "width", mxCreateDoubleScalar(dwork[i].width));
    mxSetField(list, index, "type", mxCreateString(dwork[i].type.c_str()));
    mxSetField(list, index, "discrete_state", mxCreateLogicalScalar(dwork[i].discreteState));
  }
  return list;
}

// Makes an N x 2 table with a row of period and offset per rate; with no rates it is 0 x 2.
mxArray* SampleTimes(const std::vector<std::pair<double, double>>& rates) {
  mxArray* table = mxCreateDoubleMatrix(static_cast<mwSize>(rates.size()), 2, mxREAL);
  double* out = mxGetPr(table);
  for (std::size_t i = 0; i < rates.size(); ++i) {
    out[i] = rates[i].first;
    // Columns are stored one after the other, so offsets start after all the periods. The rates
    // (0.1, 0) and (0.5, 0.2) are written as 0.1 0.5 0 0.2.
    out[rates.size() + i] = rates[i].second;
  }
  return table;
}

}  // namespace

// The block is read before the number of outputs is looked at, so a bad argument raises the same
// error whether the caller wants the text or the struct.
void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  Guard([&] {
    if (nrhs != 1) RaiseError("plantsim:argument", "usage: info = plantsim_info(block)");
    const BlockInfo info = Info(TextArgument(prhs[0], "the block (a name or a module path)"));
    // Returning without setting plhs[0] matters: a value put there would be taken as `ans` and
    // displayed after the text when the call has no semicolon.
    if (nlhs == 0) {
      // The text goes through "%s" because a percent sign within it would otherwise be read as a
      // format directive.
      mexPrintf("%s", info.text.c_str());
      return;
    }
    const char* fields[] = {"block",   "module",     "summary",         "parameters",           "inputs",
                            "outputs", "states",     "discrete_states", "zero_crossings",       "sample_times",
                            "dwork",   "dead_zones", "description",     "description_mismatch", "version"};
    // The count 15 must match the names in `fields`, and each name set below must be among them.
    mxArray* result = mxCreateStructMatrix(1, 1, 15, fields);
    mxSetField(result, 0, "block", mxCreateString(info.block.c_str()));
    mxSetField(result, 0, "module", mxCreateString(info.module.string().c_str()));
    mxSetField(result, 0, "summary", mxCreateString(info.summary.c_str()));
    mxSetField(result, 0, "parameters", Parameters(info.parameters));
    mxSetField(result, 0, "inputs", Signals(info.inputs, Items::kInputs));
    mxSetField(result, 0, "outputs", Signals(info.outputs, Items::kOutputs));
    mxSetField(result, 0, "states", Signals(info.states, Items::kStates));
    mxSetField(result, 0, "discrete_states", mxCreateDoubleScalar(info.discreteStates));
    mxSetField(result, 0, "zero_crossings", mxCreateDoubleScalar(info.zeroCrossings));
    mxSetField(result, 0, "sample_times", SampleTimes(info.sampleTimes));
    mxSetField(result, 0, "dwork", Work(info.dwork));
    mxSetField(result, 0, "dead_zones", DeadZones(info.deadZones));
    // A block without a description file gets an empty text, so the field is present in every
    // result. The temporary string lives until the end of the statement, long enough for
    // mxCreateString to copy it.
    mxSetField(result, 0, "description", mxCreateString(info.description ? info.description->string().c_str() : ""));
    mxSetField(result, 0, "description_mismatch", mxCreateString(info.descriptionMismatch.c_str()));
    mxSetField(result, 0, "version", mxCreateString(plantsim::kVersion));
    // Set last, so that an error raised while the struct is being filled leaves no half-filled
    // result in plhs.
    plhs[0] = result;
  });
}
