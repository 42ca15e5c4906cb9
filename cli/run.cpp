// Running one scenario.
#include "cli/run.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <variant>

#include "cli/csv_writer.h"
#include "cli/plot.h"
#include "cli/progress.h"
#include "scenario/logged_signals.h"
#include "scenario/message_text.h"
#include "scenario/scenario.h"
#include "scenario/scenario_setup.h"
#include "scenario/signal_names.h"
#include "sim/block_layout.h"
#include "sim/engine.h"

namespace cli {

namespace {

// The dedicated options are applied after the general overrides, so they win when both set the
// same key. They are written into the parsed file, before PrepareScenario takes it, and not into
// the finished scenario. An option that was not given writes nothing: `noInputs` can only turn the
// input columns off and `states` can only turn the states on, and otherwise the file's own value
// stands.
void ApplyRequest(scenario::ScenarioFile& file, const RunRequest& request) {
  scenario::ApplyOverrides(file, request.overrides);
  if (request.csv) scenario::SetValue(file, "output.csv", toml::value<std::string>(*request.csv));
  if (request.plot) scenario::SetValue(file, "output.plot", toml::value<std::string>(*request.plot));
  if (request.noInputs) scenario::SetValue(file, "output.inputs", toml::value<bool>(false));
  if (request.states) scenario::SetValue(file, "output.states", toml::value<bool>(true));
  if (request.interval) scenario::SetValue(file, "output.interval", toml::value<double>(*request.interval));
}

// A panel per logged output element, with the set point of each PID that
// measures it; then one panel of the logged input elements. Columns as the
// CSV's: time, the logged outputs, the logged inputs.
std::vector<PlotPanel> Panels(const scenario::Scenario& scenario, const scenario::BlockDescription& description,
                              const sim::BlockLayout& layout, const scenario::LoggedSignals& logged) {
  const std::vector<std::size_t>& kept = logged.indices(scenario::SignalKind::kOutput);
  const scenario::SignalNames& outputs = logged.kept(scenario::SignalKind::kOutput);
  std::vector<PlotPanel> panels;
  std::vector<std::optional<std::size_t>> firstPanels;  // of each output port, when its first element is logged
  // Counts elements across all output ports, logged or not, because `kept` holds such flat
  // indices. With ports of width 2 and 3, the second port's elements are 2, 3 and 4.
  std::size_t element = 0;
  for (std::size_t p = 0; p < layout.outputs.size(); ++p) {
    firstPanels.emplace_back();
    const int width = layout.outputs[p].width;
    for (int i = 0; i < width; ++i, ++element) {
      if (std::find(kept.begin(), kept.end(), element) == kept.end()) continue;
      // The port's set points go on the panel of its first element. When that element is not
      // logged the entry stays empty, and a PID measuring the port draws no level.
      if (i == 0) firstPanels.back() = panels.size();
      std::string label = Label(description.outputs[p]);
      if (width > 1) label = fmt::format("{} ({})", label, i);
      // Up to here there is one panel per logged output, so the panel count is also the index of
      // the next logged name and its offset from column 2: the third panel reads column 4 and
      // names[2]. This relies on the logged names being in element order.
      const int column = 2 + static_cast<int>(panels.size());
      panels.push_back(PlotPanel{{{column, outputs.names[panels.size()]}}, label, {}});
    }
  }
  for (std::size_t port = 0; port < scenario.inputs.size(); ++port) {
    if (const auto* pid = std::get_if<scenario::PidSettings>(&scenario.inputs[port])) {
      const std::optional<std::size_t> measured = firstPanels.at(static_cast<std::size_t>(pid->measurePort));
      if (!measured) continue;
      panels[*measured].levels.push_back(PlotLevel{pid->setpoint, description.inputs[port].name + " set point"});
    }
  }
  const scenario::SignalNames& inputs = logged.kept(scenario::SignalKind::kInput);
  if (inputs.names.empty()) return panels;
  PlotPanel commands{{}, "inputs", {}};
  // The input columns follow the time and every logged output: with three outputs logged, the
  // first input is column 5.
  int column = 2 + static_cast<int>(outputs.names.size());
  for (const std::string& name : inputs.names) commands.curves.push_back(PlotCurve{column++, name});
  // One unit on the axis when every input has it.
  const std::string& unit = inputs.units.front();
  // A unit of "-" counts as none. Inputs in V and V give the label "inputs [V]"; V and A leave it
  // at "inputs".
  if (!unit.empty() && unit != "-" && std::ranges::count(inputs.units, unit) == std::ssize(inputs.units)) {
    commands.label = fmt::format("inputs [{}]", unit);
  }
  panels.push_back(std::move(commands));
  return panels;
}

void PrintStatistics(std::ostream& out, const sim::Statistics& statistics, double simulated, double wallSeconds) {
  fmt::print(out, "major steps            {}\n", statistics.majorSteps);
  fmt::print(out, "derivative evaluations {}\n", statistics.derivativeEvaluations);
  fmt::print(out, "zero-crossing events   {}\n", statistics.zeroCrossingEvents);
  fmt::print(out, "time events            {}\n", statistics.timeEvents);
  fmt::print(out, "solver resets          {}\n", statistics.solverResets);
  fmt::print(out, "wall time              {:.3f} s\n", wallSeconds);
  // Simulated seconds per wall second: 10 s simulated in 0.5 s prints 20.0. The line is left out
  // when the clock measured no time, which would divide by zero.
  if (wallSeconds > 0.0) fmt::print(out, "real-time factor       {:.1f}\n", simulated / wallSeconds);
}

// The rows of a run, for a CSV that is made only once the block has registered.
class LateRecorder final : public sim::Recorder {
 public:
  // Keeps a reference to the optional itself, which is still empty when this is built. The
  // optional must outlive the recorder.
  explicit LateRecorder(std::optional<CsvWriter>& csv) : csv_(csv) {}
  void Record(double t, std::span<const double> outputs, std::span<const double> inputs,
              std::span<const double> states) override {
    // Dereferences without a check, so the setup callback must have filled the optional before the
    // first row arrives.
    csv_->Record(t, outputs, inputs, states);
  }

 private:
  std::optional<CsvWriter>& csv_;
};

// What flooded a run stopped at the work limit, with the description's names.
std::string FloodCause(const sim::WorkLimitError& error, const scenario::BlockDescription& description,
                       const sim::BlockLayout& layout) {
  using Cause = sim::WorkLimitError::Cause;
  switch (error.cause()) {
    case Cause::kInputSource: {
      // The index counts elements across all input ports, so each port's width is taken off until
      // the rest falls inside one. With widths 2 and 3, index 3 leaves 1 in the second port. An
      // index past the last port is reported by its number instead.
      int element = error.index();
      for (std::size_t port = 0; port < layout.inputs.size(); ++port) {
        if (element < layout.inputs[port].width) {
          return fmt::format("the breakpoints of input '{}'", description.inputs[port].name);
        }
        element -= layout.inputs[port].width;
      }
      return fmt::format("the breakpoints of input source {}", error.index());
    }
    case Cause::kZeroCrossing:
      return fmt::format("crossings of the block's zero-crossing signal {}", error.index());
    case Cause::kSampleHits:
      return fmt::format("the hits of the {} s sample time", error.rate().period);
    case Cause::kPauses:
      return "the pauses its caller asked for";
    case Cause::kSolverSteps:
      return "the solver's own steps: the model is stiff here, or the tolerances are tight for it";
    case Cause::kNone:
      break;
  }
  return "unknown";
}

}  // namespace

void RunScenario(const RunRequest& request, std::ostream& out, const std::atomic<bool>* stopRequest,
                 RunRemains& remains) {
  scenario::ScenarioFile file = scenario::ReadScenarioFile(request.scenario);
  ApplyRequest(file, request);
  const scenario::PreparedScenario prepared = scenario::PrepareScenario(std::move(file), request.blockPath);
  const scenario::BlockDescription& description = prepared.description();
  const scenario::Scenario& scenario = prepared.scenario;
  for (const std::string& warning : scenario.warnings) fmt::print(stderr, "plantsim: warning: {}\n", warning);

  scenario::LoggedSignals logged(description, scenario.output.signals, scenario.output.inputs, scenario.output.states);
  sim::SimulationOptions options = scenario::OptionsOf(scenario);
  options.recordInputs = logged.recordInputs();
  options.recordStates = logged.recordStates();
  options.stopRequest = stopRequest;
  ProgressBar progress(scenario.startTime, scenario.stopTime);
  // The callback is installed only when the bar can draw. It holds a reference to `progress`,
  // which lives in this scope and so outlasts the simulation.
  if (progress.enabled()) options.progress = [&progress](double t) { progress.Update(t); };

  // Once the block has registered (and matched its description): both
  // outputs created as temporaries, the image's after the CSV's, so that a
  // failure removes them (and the folders made for them) in the reverse order.
  std::optional<sim::BlockLayout> registered;
  std::optional<CsvWriter> csv;
  std::optional<AtomicFile> image;
  const std::string title = fmt::format("{} ({})", scenario.title, description.block);
  // The callback captures locals by reference and fills `csv`, `image` and `registered`, so these
  // must be declared before it and stay alive until Simulate returns.
  sim::BlockSetup setup = scenario::SetupOf(prepared, [&](const sim::BlockLayout& layout) {
    csv.emplace(scenario.output.csv, logged.Columns());
    if (scenario.output.plot) {
      image.emplace(*scenario.output.plot);
      // Checks the same title, panels and times that DrawPlot gets after the run, so a label
      // gnuplot cannot carry is refused before any simulation work is spent on it.
      CheckPlot(scenario.output.csv, *image, title, Panels(scenario, description, layout, logged), scenario.startTime,
                scenario.stopTime);
    }
    registered = layout;
  });
  LateRecorder late(csv);
  sim::Recorder& recorder = logged.Into(late);
  try {
    const auto began = std::chrono::steady_clock::now();
    // The lambda is called on the spot, so that `statistics` can be const while the inner try
    // rewords a work-limit error.
    const sim::Statistics statistics = [&] {
      try {
        return sim::Simulate(std::move(setup), options, recorder);
      } catch (const sim::WorkLimitError& error) {
        // Only an error raised at run time is reworded, since naming the cause needs the layout in
        // `registered`. The new error keeps the limit, time, cause, index and rate of the old one,
        // so callers can still read them.
        if (!error.atRunTime()) throw;
        throw sim::WorkLimitError(
            fmt::format("the run reached the limit of {} major steps at t = {} of {}; most of the recent ones were {}",
                        error.limit(), error.time(), scenario.stopTime, FloodCause(error, description, *registered)),
            error.limit(), error.time(), error.cause(), error.index(), error.rate());
      }
    }();
    // Taken before the plot is drawn and the files are committed, so the reported wall time and
    // real-time factor cover the simulation with its setup and the recording of rows.
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - began;
    progress.Finish();

    AtomicFile& log = csv->Finish();
    if (image) {
      // The plot reads the CSV's temporary file, because the log has not been committed to its
      // destination yet.
      DrawPlot(log.temporary(), *image, title, Panels(scenario, description, *registered, logged), scenario.startTime,
               scenario.stopTime);
    }
    // The last moment an interrupt can keep the outputs from being replaced.
    if (stopRequest != nullptr && stopRequest->load()) throw sim::Interrupted(scenario.stopTime, scenario.stopTime);
    std::vector<AtomicFile*> outputs{&log};
    if (image) outputs.push_back(&*image);
    CommitTogether(outputs);
    // Standard output that holds the CSV holds nothing else.
    std::ostream& report = scenario.output.csv == AtomicFile::kStandardOutput ? std::cerr : out;
    if (request.stats) PrintStatistics(report, statistics, scenario.stopTime - scenario.startTime, wall.count());
  } catch (...) {
    // The bar's line is cleared first, so that a message about lost rows, or the caller's about
    // the failure, starts on a clean line.
    progress.Finish();
    // The catch-all also covers sim::Interrupted, so a run stopped by the user keeps its rows as a
    // failed one does. The bare throw then passes on the original exception with its type intact.
    KeepRowsSoFar(csv, remains);
    throw;
  }
}

void KeepRowsSoFar(std::optional<CsvWriter>& csv, RunRemains& remains) {
  try {
    // An empty `csv` means the failure came before the block registered; there are no rows then,
    // and `remains` is left as it was.
    if (csv) remains.partialCsv = csv->KeepPartial();
  } catch (const std::runtime_error& error) {
    // Reported here and not rethrown: the caller is already handling the failure that ended the
    // run, and a second exception would hide it.
    fmt::print(stderr, "plantsim: the rows simulated so far are lost: {}\n", scenario::SafeLine(error.what()));
  }
}

}  // namespace cli
