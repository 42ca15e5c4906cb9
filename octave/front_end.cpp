// Scenarios run for the Octave gateways, set up as the command sets them up.
#include "octave/front_end.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "host/host_error.h"
#include "scenario/block_info.h"
#include "scenario/block_loading.h"
#include "scenario/block_registration.h"
#include "scenario/linearization_setup.h"
#include "scenario/logged_signals.h"
#include "scenario/message_text.h"
#include "scenario/scenario_error.h"
#include "scenario/scenario_setup.h"
#include "scenario/signal_names.h"
#include "scenario/stepping_checks.h"
#include "sim/block_layout.h"
#include "sim/engine.h"
#include "sim/errors.h"
#include "sim/linearization.h"
#include "sim/row_log.h"
#include "sim/simulation.h"
#include "sim/time_scale.h"
#include "sim/trim.h"

namespace octave_gateway {

namespace {

// Both Run and the SteppedRun constructor get their scenario here, so a run in one go and a paused
// one start from the same request in the same way.
scenario::PreparedScenario Prepare(const ScenarioRequest& request) {
  return scenario::PrepareScenario(request.scenario, request.assignments, {});
}

// The fields are filled by position, so this order must follow RunStatistics' declaration; two
// counters of one type swapped would still compile.
RunStatistics StatisticsOf(const sim::Statistics& s) {
  return RunStatistics{s.majorSteps, s.derivativeEvaluations, s.zeroCrossingEvents, s.timeEvents, s.solverResets};
}

// The log's header and groups once the block has registered: the command's
// CSV columns. A port's group holds its logged elements.
void DescribeLog(RunLog& log, const scenario::PreparedScenario& prepared, const sim::BlockLayout& layout,
                 const scenario::LoggedSignals& logged) {
  const scenario::BlockDescription& description = prepared.description();
  log.columns = logged.Columns();
  // Column 0 belongs to no group, so the first group starts at 1. The count runs on through
  // outputs, inputs and states without a restart.
  std::size_t column = 1;
  const auto addPorts = [&](std::vector<LogGroup>& groups, scenario::SignalKind kind,
                            const std::vector<scenario::NamedItem>& items, const std::vector<sim::PortLayout>& ports,
                            char prefix) {
    // The kept indices number the elements of one kind across all its ports, so `element` carries
    // the flat index of the current port's first element from port to port.
    const std::vector<std::size_t>& kept = logged.indices(kind);
    std::size_t element = 0;
    for (std::size_t p = 0; p < ports.size(); ++p) {
      const scenario::PortName port = scenario::NameOfPort(items, ports.size(), p, prefix);
      // The port covers the half-open range from element to end. With port widths 2 and 3 and kept
      // indices 1, 2 and 4, the first port covers 0 to 1 and gets one column at column 1; the
      // second covers 2 to 4 and gets two columns at column 2.
      const auto end = element + static_cast<std::size_t>(ports[p].width);
      const auto width = static_cast<std::size_t>(
          std::count_if(kept.begin(), kept.end(), [&](std::size_t each) { return each >= element && each < end; }));
      // A port with nothing logged gets no group and takes no column, but its elements must still
      // be stepped over below or the later ports would count the wrong indices.
      if (width > 0) groups.push_back(LogGroup{port.name, port.unit, column, width});
      column += width;
      element = end;
    }
  };
  // The order of outputs, inputs, then states has to match the order of the logged columns,
  // because the groups' positions come from counting and not from looking up names.
  addPorts(log.outputs, scenario::SignalKind::kOutput, description.outputs, layout.outputs, 'y');
  addPorts(log.inputs, scenario::SignalKind::kInput, description.inputs, layout.inputs, 'u');
  const scenario::SignalNames& states = logged.kept(scenario::SignalKind::kState);
  // A state is a single element, so it gets a group of width 1, and column moves on in step with
  // i.
  for (std::size_t i = 0; i < states.names.size(); ++i, ++column) {
    log.states.push_back(LogGroup{states.names[i], states.units[i], column, 1});
  }
}

// A port or state as the description names it (scenario/signal_names.h's rule), with its registration.
NamedSignal SignalOf(const std::vector<scenario::NamedItem>& items, std::size_t registered, std::size_t index,
                     char prefix) {
  const scenario::PortName named = scenario::NameOfPort(items, registered, index, prefix);
  NamedSignal signal;
  signal.name = named.name;
  signal.unit = named.unit;
  // The description's items can be matched to the registration by index only when there are as
  // many of them. With any other count, items[index] could lie past the end or describe something
  // else, so meaning, range and scale keep their defaults.
  if (items.size() == registered) {
    signal.meaning = items[index].meaning;
    signal.range = items[index].range;
    signal.scale = items[index].scale;
  }
  return signal;
}

// Adds to the described name what the block registered for the port: width, feedthrough and sample
// time. The index must be below ports.size(), since it is used on ports unchecked.
NamedSignal SignalOf(const std::vector<scenario::NamedItem>& items, std::size_t index,
                     const std::vector<sim::PortLayout>& ports, char prefix) {
  NamedSignal signal = SignalOf(items, ports.size(), index, prefix);
  const sim::PortLayout& port = ports[index];
  signal.width = port.width;
  signal.directFeedThrough = port.directFeedThrough;
  signal.samplePeriod = port.sampleTime.period;
  signal.sampleOffset = port.sampleTime.offset;
  return signal;
}

// Octave stores matrices by columns, so entry (r, c) goes to c * rows + r. In a matrix of 2 rows
// and 3 columns, entry (1, 2) lands at 2 * 2 + 1 = 5, the last place.
DenseMatrix ColumnMajor(const sim::Matrix& m) {
  DenseMatrix out{m.rows, m.columns, std::vector<double>(m.rows * m.columns)};
  for (std::size_t r = 0; r < m.rows; ++r) {
    for (std::size_t c = 0; c < m.columns; ++c) out.values[c * m.rows + r] = m(r, c);
  }
  return out;
}

Point PointOf(const sim::OperatingPoint& point) { return Point{point.time, point.states, point.inputs}; }

// The pause's point with what the caller gives in place of its states or inputs.
sim::OperatingPoint PointAt(sim::Simulation& simulation, const Point& given) {
  // An empty vector means that the pause's values stay; one that is given replaces the whole
  // vector and is not merged element by element. given.time is not read, so the point keeps the
  // pause's time.
  sim::OperatingPoint point = sim::PausedPoint(simulation);
  if (!given.states.empty()) point.states = given.states;
  if (!given.inputs.empty()) point.inputs = given.inputs;
  return point;
}

std::vector<sim::Range> Ranges(const std::vector<std::pair<double, double>>& ranges) {
  std::vector<sim::Range> out;
  for (const auto& [lower, upper] : ranges) out.push_back(sim::Range{lower, upper});
  return out;
}

// The engine reads `stop` after each major step; the caller's question is asked just before.
void WatchStop(sim::SimulationOptions& options, std::atomic<bool>& stop, const std::function<bool()>& requested) {
  // The options keep the address of `stop`, so the flag must outlive the simulation that uses
  // them. Run holds it in a local that lasts past Simulate, and SteppedRun holds it in State.
  options.stopRequest = &stop;
  if (requested) {
    // The callback keeps its own copy of the caller's function, so it does not depend on the
    // ScenarioRequest living on, but it refers to the flag itself. It only raises the flag: a
    // later answer of false does not lower it.
    options.progress = [&stop, requested](double) {
      if (requested()) stop = true;
    };
  }
}

std::vector<BlockWork> WorkOf(const sim::BlockLayout& layout) {
  std::vector<BlockWork> dwork;
  for (const sim::DWorkLayout& work : layout.dwork) {
    dwork.push_back(BlockWork{work.name, work.width, scenario::DataTypeName(work.dataType), work.discreteState});
  }
  return dwork;
}

// Counts the SteppedRun objects whose constructor completed; the destructor takes them off again.
std::atomic<std::int64_t> g_liveRuns{0};

}  // namespace

// Runs a scenario from start to stop in one call. The log's header is filled while the block
// registers and its rows after the simulation has ended; if Simulate throws, the rows gathered so
// far are lost with the locals.
RunLog Run(const ScenarioRequest& request) {
  const scenario::PreparedScenario prepared = Prepare(request);
  RunLog log;
  log.warnings = prepared.scenario.warnings;
  sim::RowLog rows;
  scenario::LoggedSignals logged(prepared.description(), prepared.scenario.output.signals,
                                 prepared.scenario.output.inputs, prepared.scenario.output.states);
  // The callback refers to log, prepared and logged, so these must stay in place for as long as
  // the setup may call it.
  sim::BlockSetup setup =
      scenario::SetupOf(prepared, [&](const sim::BlockLayout& layout) { DescribeLog(log, prepared, layout, logged); });
  sim::SimulationOptions options = scenario::OptionsOf(prepared.scenario);
  // The engine is told to record inputs and states according to what the log selects, so these
  // flags must be set before the options go to Simulate.
  options.recordInputs = logged.recordInputs();
  options.recordStates = logged.recordStates();
  std::atomic<bool> stop{false};
  WatchStop(options, stop, request.stopRequested);
  log.statistics = StatisticsOf(sim::Simulate(std::move(setup), options, logged.Into(rows)));
  // The rows are complete only once Simulate has returned, so they are taken after it.
  log.values = rows.Release();
  return log;
}

// Gives the block's information twice: as the printed text and as separate fields. The fields come
// from a registration made here with default parameters, not from parsing the text.
BlockInfo Info(const std::string& reference) {
  BlockInfo info;
  std::ostringstream text;
  scenario::PrintBlockInfo(text, reference, {});
  info.text = text.str();

  const scenario::RegisteredBlock registered = scenario::RegisterWithDefaults(reference, {});
  // Both references point into `registered`, which must stay alive until the fields have been
  // copied.
  const scenario::LoadedBlock& block = registered.block;
  const sim::BlockLayout& layout = registered.layout;
  // A description that miscounts the registration would put its names on the
  // wrong items: the registration is then given without it, as the command
  // prints it, and why.
  scenario::BlockDescription description;
  if (block.description) {
    // The file is noted before the check, so a description that fails it is still named beside the
    // reason.
    info.description = block.description->file;
    try {
      scenario::CheckAgainstDescription(*block.description, layout);
      // Reached only if the check did not throw. Otherwise description stays empty, and the
      // parameters, summary and dead zones below come out empty too.
      description = *block.description;
    } catch (const std::runtime_error& error) {
      info.descriptionMismatch = error.what();
    }
  }
  for (const scenario::ParameterItem& item : description.parameters) {
    info.parameters.push_back(BlockParameter{item.name, item.defaultValue, item.meaning});
  }

  info.block = block.library->name();
  info.module = block.library->path();
  info.summary = description.summary;
  // The loops run over the registered ports and not over the description's items, so a block
  // without a usable description still lists every port.
  for (std::size_t i = 0; i < layout.inputs.size(); ++i) {
    info.inputs.push_back(SignalOf(description.inputs, i, layout.inputs, 'u'));
  }
  for (std::size_t i = 0; i < layout.outputs.size(); ++i) {
    info.outputs.push_back(SignalOf(description.outputs, i, layout.outputs, 'y'));
  }
  const auto states = static_cast<std::size_t>(layout.continuousStates);
  // States use the overload without port layouts, so their width, feedthrough and sample time keep
  // NamedSignal's defaults.
  for (std::size_t i = 0; i < states; ++i) info.states.push_back(SignalOf(description.states, states, i, 'x'));
  info.discreteStates = layout.discreteStates;
  info.zeroCrossings = layout.zeroCrossings;
  for (const sim::SampleTime& rate : layout.sampleTimes) info.sampleTimes.emplace_back(rate.period, rate.offset);
  info.dwork = WorkOf(layout);
  for (const scenario::DeadZoneItem& zone : description.deadZones) {
    info.deadZones.push_back(
        BlockDeadZone{zone.name, zone.region, zone.element, zone.inside, zone.outer, zone.meaning});
  }
  return info;
}

// Everything a paused run needs between calls. Members are destroyed in reverse order, so
// simulation, declared last, goes first, while the stop flag, the rows and the log selection it
// was built with still exist. Keep it last when adding members.
struct SteppedRun::State {
  explicit State(scenario::PreparedScenario scenario) : prepared(std::move(scenario)) {}

  scenario::PreparedScenario prepared;
  sim::SimulationOptions options;
  std::atomic<bool> stop{false};
  sim::RowLog rows;
  std::optional<scenario::LoggedSignals> logged;  // what `rows` holds of each row
  RunLog log;  // the header at once, the rows when asked for
  scenario::SignalNames inputs, outputs, states;
  std::unique_ptr<sim::Simulation> simulation;
};

// Builds the run up to its first pause. The steps depend on each other: the options need the log
// selection, the setup fills the header and element names, and the simulation takes over the
// setup.
SteppedRun::SteppedRun(const ScenarioRequest& request, const std::function<void(void* array)>& keep)
    : state_(std::make_unique<State>(Prepare(request))) {
  State& s = *state_;
  s.options = scenario::OptionsOf(s.prepared.scenario);
  s.logged.emplace(s.prepared.description(), s.prepared.scenario.output.signals, s.prepared.scenario.output.inputs,
                   s.prepared.scenario.output.states);
  s.options.recordInputs = s.logged->recordInputs();
  s.options.recordStates = s.logged->recordStates();
  WatchStop(s.options, s.stop, request.stopRequested);
  s.log.warnings = s.prepared.scenario.warnings;
  // The callback refers to the State on the heap, whose address does not change, and not to a
  // local of this constructor.
  sim::BlockSetup setup = scenario::SetupOf(s.prepared, [&s](const sim::BlockLayout& layout) {
    DescribeLog(s.log, s.prepared, layout, *s.logged);
    s.inputs = scenario::InputElements(s.prepared.description(), layout);
    s.outputs = scenario::OutputElements(s.prepared.description(), layout);
    s.states = scenario::StateElements(s.prepared.description(), layout);
  });
  // `keep` sees the raw arrays while the setup's handles still own them, so it must not destroy
  // them. This has to come before the setup is moved into the simulation.
  for (host::MxHandle& parameter : setup.parameters) keep(parameter.get());
  s.simulation = std::make_unique<sim::Simulation>(std::move(setup), s.options, s.logged->Into(s.rows));
  // Counted last: if anything above throws, the destructor does not run for the unfinished object,
  // and an earlier increment would never be taken back.
  ++g_liveRuns;
}

SteppedRun::~SteppedRun() {
  if (state_->simulation) --g_liveRuns;
}

double SteppedRun::time() const { return state_->simulation->time(); }
double SteppedRun::startTime() const { return state_->options.startTime; }
double SteppedRun::stopTime() const { return state_->options.stopTime; }
bool SteppedRun::finished() const { return state_->simulation->finished(); }
// A span owns no data; a caller who needs the values after the run has moved on should copy them.
std::span<const double> SteppedRun::outputs() const { return state_->simulation->outputs(); }
std::span<const double> SteppedRun::states() const { return state_->simulation->states(); }
// A name's position is the element index that SetInput and CheckCommand expect; the closed loop
// finds its driven elements that way.
const std::vector<std::string>& SteppedRun::inputNames() const { return state_->inputs.names; }
const std::vector<std::string>& SteppedRun::outputNames() const { return state_->outputs.names; }
const std::vector<std::string>& SteppedRun::stateNames() const { return state_->states.names; }
const std::vector<std::string>& SteppedRun::inputUnits() const { return state_->inputs.units; }
const std::vector<std::string>& SteppedRun::outputUnits() const { return state_->outputs.units; }
const std::vector<std::string>& SteppedRun::stateUnits() const { return state_->states.units; }

std::vector<BlockWork> SteppedRun::dwork() const { return WorkOf(state_->simulation->layout()); }

// Starts from the options the description gives and lets the caller's settings replace them one by
// one, then copies the engine's result into plain types for the gateway.
LinearModel SteppedRun::Linearize(const LinearizeSettings& settings) {
  sim::Simulation& simulation = *state_->simulation;
  sim::LinearizationOptions options =
      scenario::LinearizationOptionsOf(state_->prepared.description(), simulation.layout(), settings.outerSlope);
  if (!settings.stateScales.empty()) options.stateScales = settings.stateScales;
  if (!settings.inputScales.empty()) options.inputScales = settings.inputScales;
  // Absent and empty differ here: without a list the description's dead zones apply, while an
  // empty list switches them all off.
  if (settings.deadZones) {
    options.deadZones.clear();
    for (const DeadZoneSpec& zone : *settings.deadZones) {
      options.deadZones.push_back(sim::DeadZone{zone.name, zone.dwork, zone.element, zone.inside, zone.outer});
    }
  }
  const sim::Linearization lin = sim::Linearize(simulation, PointAt(simulation, settings.point), options);

  LinearModel model;
  model.point = PointOf(lin.point);
  model.derivatives = lin.derivatives;
  model.outputs = lin.outputs;
  model.a = ColumnMajor(lin.a);
  model.b = ColumnMajor(lin.b);
  model.c = ColumnMajor(lin.c);
  model.d = ColumnMajor(lin.d);
  for (const sim::ClampedState& clamped : lin.clamped) model.clamped.push_back({clamped.state, clamped.given});
  for (const sim::HeldState& held : lin.held) model.held.push_back({held.state, sim::HoldReason(held)});
  for (const sim::DeadZoneState& zone : lin.deadZones) {
    // zone.zone is an index into the dead zones passed to the engine, so options.deadZones must
    // not be changed between the call and this lookup.
    model.deadZones.push_back({options.deadZones[zone.zone].name, zone.region, zone.inside, zone.outerSlope});
  }
  for (const sim::Kink& kink : lin.kinks) {
    // The first field is true for an input and false for any other kind of variable; the index
    // counts within that kind.
    model.kinks.push_back({kink.variable.kind == sim::Variable::Kind::kInput, kink.variable.index, kink.row,
                           kink.forward, kink.backward, kink.jump});
  }
  return model;
}

// Searches from the pause's point, with the caller's states or inputs put in where given, and
// returns the result as plain types.
TrimmedPoint SteppedRun::Trim(const TrimSettings& settings) {
  sim::Simulation& simulation = *state_->simulation;
  sim::TrimRequest request;
  request.point = PointAt(simulation, settings.point);
  request.freeStates = settings.freeStates;
  request.freeInputs = settings.freeInputs;
  request.restingDerivatives = settings.restingDerivatives;
  request.stateRanges = Ranges(settings.stateRanges);
  // Empty input ranges fall back on those of the description. The state ranges have no such
  // fallback: an empty list is passed on as it is.
  request.inputRanges = settings.inputRanges.empty() ? scenario::InputRangesOf(state_->prepared.description())
                                                     : Ranges(settings.inputRanges);
  request.linearization = scenario::LinearizationOptionsOf(state_->prepared.description(), simulation.layout(), false);
  request.tolerance = settings.tolerance;
  request.maxIterations = settings.maxIterations;
  request.stateNames = state_->states.names;
  request.inputNames = state_->inputs.names;
  const sim::TrimResult result = sim::Trim(simulation, request);

  TrimmedPoint trimmed;
  trimmed.point = PointOf(result.point);
  trimmed.derivatives = result.derivatives;
  trimmed.outputs = result.outputs;
  trimmed.residual = result.residual;
  trimmed.iterations = result.iterations;
  trimmed.discreteStates = result.discreteStates;
  trimmed.discreteStatesSolved = result.discreteStatesSolved;
  for (const sim::HoldingBand& band : result.bands) {
    trimmed.bands.push_back({band.input, band.band.lower, band.band.upper, band.requested, band.requestInside});
  }
  return trimmed;
}

// The name is looked up with at(), so an element index past the last input throws
// std::out_of_range before the value is checked.
void SteppedRun::CheckCommand(std::size_t element, double value) const {
  scenario::CheckCommand(state_->inputs.names.at(element), value);
}

// Checks again even if the caller already has. The closed loop calls CheckCommand when the
// controller returns, so that a bad value is reported at that hit and not one hit later, when a
// delayed command is applied.
void SteppedRun::SetInput(std::size_t element, double value) {
  CheckCommand(element, value);
  state_->simulation->SetInput(element, value);
}
void SteppedRun::AdvanceTo(double t) { state_->simulation->AdvanceTo(t); }
void SteppedRun::Finish() { state_->simulation->Finish(); }

// Refreshes the stored log and returns a reference to it, so a later call changes what an earlier
// caller still refers to. The rows are copied, not taken, which lets this be called during a run,
// at a cost that grows with the rows so far.
const RunLog& SteppedRun::log() const {
  State& s = *state_;
  const std::span<const double> values = s.rows.values();
  s.log.values.assign(values.begin(), values.end());
  s.log.statistics = StatisticsOf(s.simulation->statistics());
  return s.log;
}

// The closed loop uses this both to find its first hit and to compute the later ones, so the
// comparisons and the instants come from the same rounding.
double SteppedRun::SampleInstant(double period, std::int64_t k) {
  return sim::SampleInstant(sim::SampleTime{period, 0.0}, k);
}

// Depends only on the start and stop times, so it stays the same throughout a run. The closed loop
// treats a hit no further than this past the pause as the pause itself.
double SteppedRun::resolution() const {
  return sim::TimeResolution(state_->options.startTime, state_->options.stopTime);
}

void SteppedRun::CheckControllerRate(const char* name, double period) const {
  scenario::CheckControllerRate(*state_->simulation, state_->options, name, period, 0.0, state_->options.stopTime);
}

std::int64_t SteppedRun::LiveCount() { return g_liveRuns.load(); }

// Turns an exception into the identifier and text for an Octave error. The first matching type
// wins, so a derived type must be tested before its base; what matches nothing keeps
// plantsim:error.
Failure DescribeFailure(const std::exception& error) {
  const char* identifier = "plantsim:error";
  if (dynamic_cast<const sim::BlockError*>(&error) != nullptr) {
    identifier = "plantsim:block";
  } else if (dynamic_cast<const scenario::ScenarioError*>(&error) != nullptr) {
    identifier = "plantsim:scenario";
  } else if (dynamic_cast<const sim::TrimError*>(&error) != nullptr) {
    identifier = "plantsim:trim";
  } else if (dynamic_cast<const sim::Interrupted*>(&error) != nullptr) {
    identifier = "plantsim:interrupted";
  } else if (dynamic_cast<const sim::SimulationError*>(&error) != nullptr) {
    identifier = "plantsim:simulation";
  } else if (dynamic_cast<const host::HostError*>(&error) != nullptr) {
    identifier = "plantsim:host";
  } else if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr) {
    identifier = "plantsim:argument";
  } else if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
    // Returns at once with a fixed text, as what() of bad_alloc is up to the library and would
    // tell the user little.
    return Failure{"plantsim:memory", "out of memory"};
  }
  // A block's text stays the block's; the others may quote a user's text, escaped.
  const bool block = dynamic_cast<const sim::BlockError*>(&error) != nullptr;
  return Failure{identifier, block ? error.what() : scenario::SafeLine(error.what())};
}

}  // namespace octave_gateway
