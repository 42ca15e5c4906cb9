// Linearization and trim from Octave.
#include "octave/operating_point.h"

#include <algorithm>
#include <limits>

#include "scenario/message_text.h"

namespace octave_gateway {

namespace {

// `options` as OptionsArgument gave it.
const mxArray* Field(const mxArray* options, const char* name) {
  // Null both when no options were passed and when the struct lacks this field, so the readers
  // below see one case, "not given". Only the struct's first element is read.
  return options != nullptr ? mxGetField(options, 0, name) : nullptr;
}

// Copies the elements in storage order, column by column. An absent value gives an empty vector,
// the same as [] does, so callers cannot tell the two apart.
std::vector<double> Numbers(const mxArray* value, const char* what) {
  if (value == nullptr) return {};
  if (!IsRealArray(value)) RaiseError("plantsim:argument", std::string(what) + " must be real, full numbers");
  std::vector<double> numbers(mxGetNumberOfElements(value));
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // Logicals are stored in their own type and must be read through mxGetLogicals; they become 0
    // or 1. The mxGetPr branch reads doubles, so it depends on IsRealArray letting no other
    // numeric class through.
    numbers[i] = mxIsLogical(value) ? static_cast<double>(mxGetLogicals(value)[i]) : mxGetPr(value)[i];
  }
  return numbers;
}

// Returns either nothing or exactly `size` numbers. For size 3, [] gives an empty vector (not
// given), a 1 x 3 row and a 3 x 1 column both give three values, and two values raise the error.
// The shape itself is not looked at.
std::vector<double> Sized(const mxArray* value, const char* what, std::size_t size) {
  std::vector<double> numbers = Numbers(value, what);
  if (!numbers.empty() && numbers.size() != size) {
    RaiseError("plantsim:argument", std::string(what) + " must hold " + std::to_string(size) + " values");
  }
  return numbers;
}

// Names, 1-based indices or a logical mask of `names`; absent: `absent` for each.
std::vector<bool> Selection(const mxArray* value, const char* what, const std::vector<std::string>& names,
                            bool absent) {
  // The result has one flag per name, in the order of `names`, whichever form the value takes.
  std::vector<bool> selected(names.size(), absent);
  if (value == nullptr) return selected;
  // A given value replaces the default altogether rather than adding to it: with `absent` true,
  // leaving the option out selects every name, while an empty cell {} selects none.
  selected.assign(names.size(), false);
  const auto select = [&](const std::string& name) {
    const auto found = std::find(names.begin(), names.end(), name);
    // The write after this test relies on RaiseError not returning: for an unknown name `found` is
    // the end, and its position would be one past the last flag.
    if (found == names.end()) {
      RaiseError("plantsim:argument", std::string(what) + ": no '" + scenario::Shown(name) + "'");
    }
    // Naming an element twice only sets its flag again. Should `names` itself hold duplicates, the
    // first one is taken.
    selected[static_cast<std::size_t>(found - names.begin())] = true;
  };
  if (mxIsChar(value)) {
    select(TextArgument(value, what));
  } else if (mxIsCell(value)) {
    for (std::size_t i = 0; i < mxGetNumberOfElements(value); ++i) {
      // Names from a cell go through the same `select` as a single text, so the first unknown name
      // ends the whole call with an error.
      select(TextArgument(mxGetCell(value, static_cast<mwIndex>(i)), what));
    }
  } else if (mxIsLogical(value) && IsRealArray(value)) {
    // The mask must cover every name; a shorter one is not padded. The loop below indexes the mask
    // by names.size() and depends on this.
    if (mxGetNumberOfElements(value) != names.size()) {
      RaiseError("plantsim:argument", std::string(what) + ": a mask must hold " + std::to_string(names.size()) +
                                          " values");
    }
    for (std::size_t i = 0; i < names.size(); ++i) selected[i] = mxGetLogicals(value)[i] != 0;
  } else {
    // ZeroBased is given the number of names as its limit and turns Octave's 1 into position 0.
    // Repeated indices set the same flag again.
    for (const double index : Numbers(value, what)) selected[ZeroBased(index, names.size(), what)] = true;
  }
  return selected;
}

// A row [lower upper] per element, rows x 2; absent: none.
std::vector<std::pair<double, double>> Ranges(const mxArray* value, const char* what, std::size_t rows) {
  if (value == nullptr) return {};
  // Unlike in Sized, [] does not count as "not given" here: it has 0 rows, so it is refused by the
  // shape test unless `rows` is 0 and its shape is 0 x 2.
  const std::vector<double> numbers = Numbers(value, what);
  if (mxGetM(value) != rows || mxGetN(value) != 2) {
    RaiseError("plantsim:argument", std::string(what) + " must be a " + std::to_string(rows) + " x 2 matrix");
  }
  std::vector<std::pair<double, double>> ranges;
  // Octave stores the matrix by columns: all lower bounds first, then all upper ones. For [0 1; 5
  // 9] the numbers are 0 5 1 9, so with rows = 2 row 0 takes numbers[0] and numbers[2], giving (0,
  // 1), and row 1 gets (5, 9).
  for (std::size_t r = 0; r < rows; ++r) ranges.emplace_back(numbers[r], numbers[rows + r]);
  return ranges;
}

// The time is always the run's own; options cannot move it. States or inputs not given stay empty
// vectors, not copies of the pause's values, so whoever uses the Point must take empty as "use the
// pause's".
Point GivenPoint(const SteppedRun& run, const mxArray* options) {
  return Point{run.time(), Sized(Field(options, "states"), "options.states", run.states().size()),
               Sized(Field(options, "inputs"), "options.inputs", run.inputNames().size())};
}

// Returns a new array that the caller hands on to a struct. An empty vector becomes a 0 x 1 array.
mxArray* Column(const std::vector<double>& values) {
  mxArray* column = mxCreateDoubleMatrix(static_cast<mwSize>(values.size()), 1, mxREAL);
  std::copy(values.begin(), values.end(), mxGetPr(column));
  return column;
}

// The values are copied in the order they are held, so a DenseMatrix must be stored column by
// column, as Octave's arrays are, and hold rows times columns values. Row order would come out
// scrambled.
mxArray* Matrix(const DenseMatrix& m) {
  mxArray* matrix = mxCreateDoubleMatrix(static_cast<mwSize>(m.rows), static_cast<mwSize>(m.columns), mxREAL);
  std::copy(m.values.begin(), m.values.end(), mxGetPr(matrix));
  return matrix;
}

// The struct takes over the arrays set into it, so they must not be destroyed or set into a second
// struct. Shared by the results of linearization and trim.
mxArray* PointStruct(const Point& point) {
  const char* fields[] = {"time", "states", "inputs"};
  mxArray* result = mxCreateStructMatrix(1, 1, 3, fields);
  mxSetField(result, 0, "time", mxCreateDoubleScalar(point.time));
  mxSetField(result, 0, "states", Column(point.states));
  mxSetField(result, 0, "inputs", Column(point.inputs));
  return result;
}

// A dead zone's DWork vector, by the name the block registers or by its index; counted from 0.
std::size_t DWorkOf(const mxArray* value, const std::vector<BlockWork>& dwork) {
  const char* what = "options.dead_zones.dwork";
  // An index is limited by dwork.size() and a name must be found, so the caller may index `dwork`
  // with the result without a further check.
  if (!mxIsChar(value)) return ZeroBased(ScalarArgument(value, what), dwork.size(), what);
  const std::string name = TextArgument(value, what);
  const auto found = std::find_if(dwork.begin(), dwork.end(), [&](const BlockWork& work) { return work.name == name; });
  if (found == dwork.end()) {
    RaiseError("plantsim:argument", "the block registers no DWork '" + scenario::Shown(name) + "'");
  }
  return static_cast<std::size_t>(found - dwork.begin());
}

// The way back from ZeroBased, for results: position 0 in the model is shown as 1. A double, as
// Octave's numbers are by default.
double Index(std::size_t zeroBased) { return static_cast<double>(zeroBased + 1); }

}  // namespace

// Works in three steps: the options fill LinearizeSettings, run.Linearize computes the model, and
// the model is copied into a struct. Indices are turned from 1-based to 0-based on the way in and
// back on the way out; names are looked up in the run by the 0-based index.
mxArray* LinearizeAtPause(SteppedRun& run, const mxArray* given) {
  const mxArray* options = OptionsArgument(given, "the options");
  LinearizeSettings settings;
  settings.point = GivenPoint(run, options);
  // Assigned only when the field is there, so that otherwise the default held by LinearizeSettings
  // stands.
  if (const mxArray* outer = Field(options, "outer_slope"); outer != nullptr) {
    settings.outerSlope = FlagArgument(outer, "options.outer_slope");
  }
  settings.stateScales = Sized(Field(options, "state_scales"), "options.state_scales", run.states().size());
  settings.inputScales = Sized(Field(options, "input_scales"), "options.input_scales", run.inputNames().size());
  if (const mxArray* zones = Field(options, "dead_zones"); zones != nullptr) {
    if (!mxIsStruct(zones)) RaiseError("plantsim:argument", "options.dead_zones must be a struct array");
    // Done before the loop so that an empty struct array still counts as given: it yields a list
    // with no zones, whereas an absent field leaves deadZones unset and the description's zones
    // apply.
    settings.deadZones.emplace();
    const std::vector<BlockWork> dwork = run.dwork();
    for (std::size_t i = 0; i < mxGetNumberOfElements(zones); ++i) {
      const auto index = static_cast<mwIndex>(i);
      // Fields read through this lambda are required in every element of the struct array. The
      // zone's name is optional and is therefore read with mxGetField directly.
      const auto field = [&](const char* name) {
        const mxArray* value = mxGetField(zones, index, name);
        if (value == nullptr) RaiseError("plantsim:argument", std::string("options.dead_zones needs ") + name);
        return value;
      };
      // Regions are the block's integers, compared exactly: whole numbers a double holds exactly.
      constexpr std::int64_t kExact = std::int64_t{1} << 53;
      const mxArray* name = mxGetField(zones, index, "name");
      DeadZoneSpec zone{name != nullptr ? TextArgument(name, "dead zone name") : ""};
      // The vector has to be known before the element is read, because its width is the element's
      // limit: in a vector of width 4, elements 1 to 4 are accepted and stored as 0 to 3.
      const std::size_t vector = DWorkOf(field("dwork"), dwork);
      zone.dwork = static_cast<int>(vector);
      const char* element = "options.dead_zones.element";
      zone.element = static_cast<int>(
          ZeroBased(ScalarArgument(field("element"), element), static_cast<std::size_t>(dwork[vector].width), element));
      // The limit matters because doubles beyond 2^53 skip integers: 9007199254740993 typed in
      // Octave arrives as 9007199254740992, and an exact comparison would then be made with the
      // wrong region.
      zone.inside = IntegerArgument(field("inside"), "options.dead_zones.inside", -kExact, kExact);
      zone.outer = IntegerArgument(field("outer"), "options.dead_zones.outer", -kExact, kExact);
      settings.deadZones->push_back(std::move(zone));
    }
  }
  const LinearModel model = run.Linearize(settings);

  const char* fields[] = {"A",       "B",    "C",          "D",     "point",       "derivatives", "outputs",
                          "clamped", "held", "dead_zones", "kinks", "state_names", "input_names", "output_names"};
  // The count is written by hand and must equal the length of `fields`: a larger one reads past
  // the array, a smaller one leaves the last names out of the struct. The same holds for each
  // struct created below.
  mxArray* result = mxCreateStructMatrix(1, 1, 14, fields);
  mxSetField(result, 0, "A", Matrix(model.a));
  mxSetField(result, 0, "B", Matrix(model.b));
  mxSetField(result, 0, "C", Matrix(model.c));
  mxSetField(result, 0, "D", Matrix(model.d));
  mxSetField(result, 0, "point", PointStruct(model.point));
  mxSetField(result, 0, "derivatives", Column(model.derivatives));
  mxSetField(result, 0, "outputs", Column(model.outputs));

  const char* clampedFields[] = {"state", "name", "given", "value"};
  // One element per clamped state; with none the field is a 1 x 0 struct array, so a script can
  // loop over it without a special case.
  mxArray* clamped = mxCreateStructMatrix(1, static_cast<mwSize>(model.clamped.size()), 4, clampedFields);
  for (std::size_t i = 0; i < model.clamped.size(); ++i) {
    const auto index = static_cast<mwIndex>(i);
    const std::size_t state = model.clamped[i].state;
    mxSetField(clamped, index, "state", mxCreateDoubleScalar(Index(state)));
    mxSetField(clamped, index, "name", mxCreateString(run.stateNames().at(state).c_str()));
    mxSetField(clamped, index, "given", mxCreateDoubleScalar(model.clamped[i].given));
    // Taken from the model's point, not from the run or the options, so that `given` and `value`
    // show what was asked for beside the point the model reports.
    mxSetField(clamped, index, "value", mxCreateDoubleScalar(model.point.states.at(state)));
  }
  mxSetField(result, 0, "clamped", clamped);

  const char* heldFields[] = {"state", "name", "reason"};
  mxArray* held = mxCreateStructMatrix(1, static_cast<mwSize>(model.held.size()), 3, heldFields);
  for (std::size_t i = 0; i < model.held.size(); ++i) {
    const auto index = static_cast<mwIndex>(i);
    mxSetField(held, index, "state", mxCreateDoubleScalar(Index(model.held[i].state)));
    mxSetField(held, index, "name", mxCreateString(run.stateNames().at(model.held[i].state).c_str()));
    mxSetField(held, index, "reason", mxCreateString(model.held[i].reason.c_str()));
  }
  mxSetField(result, 0, "held", held);

  const char* zoneFields[] = {"name", "region", "inside", "outer_slope"};
  mxArray* zones = mxCreateStructMatrix(1, static_cast<mwSize>(model.deadZones.size()), 4, zoneFields);
  for (std::size_t i = 0; i < model.deadZones.size(); ++i) {
    const auto index = static_cast<mwIndex>(i);
    mxSetField(zones, index, "name", mxCreateString(model.deadZones[i].name.c_str()));
    mxSetField(zones, index, "region", mxCreateDoubleScalar(static_cast<double>(model.deadZones[i].region)));
    // A flag here, although options.dead_zones.inside is a region's number; the region's number is
    // in `region`.
    mxSetField(zones, index, "inside", mxCreateLogicalScalar(model.deadZones[i].inside));
    mxSetField(zones, index, "outer_slope", mxCreateLogicalScalar(model.deadZones[i].outerSlope));
  }
  mxSetField(result, 0, "dead_zones", zones);

  const char* kinkFields[] = {"variable", "row", "forward", "backward", "jump"};
  mxArray* kinks = mxCreateStructMatrix(1, static_cast<mwSize>(model.kinks.size()), 5, kinkFields);
  // The kinks' rows run over the derivatives first and the outputs after them; this count is the
  // border between the two.
  const std::size_t states = run.states().size();
  for (std::size_t i = 0; i < model.kinks.size(); ++i) {
    const LinearModel::Kink& kink = model.kinks[i];
    const auto index = static_cast<mwIndex>(i);
    // kink.variable counts within the inputs or within the states, depending on kink.input, so the
    // same number can mean two different variables.
    const std::string& variable = kink.input ? run.inputNames().at(kink.variable) : run.stateNames().at(kink.variable);
    // With 3 states, row 2 reads "d(...)/dt" with the third state's name, and row 3 is the first
    // output, 3 - 3 = 0.
    const std::string row = kink.row < states ? "d(" + run.stateNames().at(kink.row) + ")/dt"
                                              : run.outputNames().at(kink.row - states);
    mxSetField(kinks, index, "variable", mxCreateString(variable.c_str()));
    mxSetField(kinks, index, "row", mxCreateString(row.c_str()));
    mxSetField(kinks, index, "forward", mxCreateDoubleScalar(kink.forward));
    mxSetField(kinks, index, "backward", mxCreateDoubleScalar(kink.backward));
    mxSetField(kinks, index, "jump", mxCreateLogicalScalar(kink.jump));
  }
  mxSetField(result, 0, "kinks", kinks);
  mxSetField(result, 0, "state_names", TextCells(run.stateNames()));
  mxSetField(result, 0, "input_names", TextCells(run.inputNames()));
  mxSetField(result, 0, "output_names", TextCells(run.outputNames()));
  return result;
}

// Follows the same path as LinearizeAtPause: options into TrimSettings, run.Trim, then the result
// copied into a struct. Every option is checked before the solver starts.
mxArray* TrimAtPause(SteppedRun& run, const mxArray* given) {
  const mxArray* options = OptionsArgument(given, "the options");
  TrimSettings settings;
  settings.point = GivenPoint(run, options);
  // The defaults differ: with no options no state is free, all inputs are free, and all
  // derivatives must vanish. `resting` is chosen by state names, as each derivative belongs to a
  // state.
  settings.freeStates = Selection(Field(options, "free_states"), "options.free_states", run.stateNames(), false);
  settings.freeInputs = Selection(Field(options, "free_inputs"), "options.free_inputs", run.inputNames(), true);
  settings.restingDerivatives = Selection(Field(options, "resting"), "options.resting", run.stateNames(), true);
  // A given matrix needs a row for every state or input, including those that are not free.
  settings.stateRanges = Ranges(Field(options, "state_ranges"), "options.state_ranges", run.stateNames().size());
  settings.inputRanges = Ranges(Field(options, "input_ranges"), "options.input_ranges", run.inputNames().size());
  if (const mxArray* value = Field(options, "tolerance"); value != nullptr) {
    settings.tolerance = ScalarArgument(value, "options.tolerance");
  }
  if (const mxArray* value = Field(options, "max_iterations"); value != nullptr) {
    // The upper limit keeps the cast to int lossless, and the lower one refuses a count of 0 or
    // less.
    settings.maxIterations =
        static_cast<int>(IntegerArgument(value, "options.max_iterations", 1, std::numeric_limits<int>::max()));
  }
  const TrimmedPoint trimmed = run.Trim(settings);

  const char* fields[] = {"point",      "derivatives", "outputs",         "residual",
                          "iterations", "bands",       "discrete_states", "discrete_states_solved"};
  mxArray* result = mxCreateStructMatrix(1, 1, 8, fields);
  mxSetField(result, 0, "point", PointStruct(trimmed.point));
  mxSetField(result, 0, "derivatives", Column(trimmed.derivatives));
  mxSetField(result, 0, "outputs", Column(trimmed.outputs));
  mxSetField(result, 0, "residual", mxCreateDoubleScalar(trimmed.residual));
  mxSetField(result, 0, "iterations", mxCreateDoubleScalar(trimmed.iterations));
  const char* bandFields[] = {"input", "name", "lower", "upper", "requested", "request_inside"};
  // As with the linear model's lists, no bands gives a 1 x 0 struct array. Each band names its
  // input both by 1-based index and by name.
  mxArray* bands = mxCreateStructMatrix(1, static_cast<mwSize>(trimmed.bands.size()), 6, bandFields);
  for (std::size_t i = 0; i < trimmed.bands.size(); ++i) {
    const TrimmedPoint::Band& band = trimmed.bands[i];
    const auto index = static_cast<mwIndex>(i);
    mxSetField(bands, index, "input", mxCreateDoubleScalar(Index(band.input)));
    mxSetField(bands, index, "name", mxCreateString(run.inputNames().at(band.input).c_str()));
    mxSetField(bands, index, "lower", mxCreateDoubleScalar(band.lower));
    mxSetField(bands, index, "upper", mxCreateDoubleScalar(band.upper));
    mxSetField(bands, index, "requested", mxCreateDoubleScalar(band.requested));
    mxSetField(bands, index, "request_inside", mxCreateLogicalScalar(band.requestInside));
  }
  mxSetField(result, 0, "bands", bands);
  mxSetField(result, 0, "discrete_states", Column(trimmed.discreteStates));
  mxSetField(result, 0, "discrete_states_solved", mxCreateLogicalScalar(trimmed.discreteStatesSolved));
  return result;
}

}  // namespace octave_gateway
