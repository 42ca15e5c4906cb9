// Serving one scenario as a rig.
#include "cli/serve_command.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <cmath>
#include <stdexcept>

#include "cli/csv_writer.h"
#include "cli/rig_page.h"
#include "rig/command_intake.h"
#include "rig/rig_run.h"
#include "rig/udp_socket.h"
#include "scenario/logged_signals.h"
#include "scenario/message_text.h"
#include "scenario/scenario.h"
#include "scenario/scenario_error.h"
#include "scenario/scenario_setup.h"
#include "sim/simulation.h"

namespace cli {

namespace {

// Runs a block as a rig over UDP and prints what was measured. Arguments are checked and the
// scenario prepared before the socket opens. Each pass of a loop then builds a simulation and
// hands it to the rig, and a restart asked for by the live view starts another pass. Building the
// simulation calls back into a lambda that creates the CSV writer, the command intake and, the
// first time, the live view, so these exist only from then on. The log is committed only when the
// last run ends without an exception.
void Say(std::string_view line) { fmt::print(stderr, "plantsim: {}\n", scenario::SafeLine(line)); }

// Every input element the scenario takes from the network, in port order.
std::vector<rig::NetworkElement> NetworkElements(const scenario::PreparedScenario& prepared,
                                                 const sim::BlockLayout& layout) {
  std::vector<rig::NetworkElement> elements;
  // Counts across all ports, including those not fed from the network, so it is a flat index into
  // the block's inputs. With port widths 2 and 3 and only the second port on the network, the
  // elements are 2, 3 and 4, labelled name[0] to name[2].
  std::size_t element = 0;
  for (std::size_t port = 0; port < layout.inputs.size(); ++port) {
    const int width = layout.inputs[port].width;
    const auto* network = std::get_if<scenario::NetworkSettings>(&prepared.scenario.inputs[port]);
    for (int i = 0; i < width; ++i, ++element) {
      if (network == nullptr) continue;
      const std::string& name = prepared.description().inputs[port].name;
      elements.push_back({element, width > 1 ? fmt::format("{}[{}]", name, i) : name,
                          prepared.description().inputs[port].unit, *network});
    }
  }
  return elements;
}

std::string Milliseconds(double seconds) { return fmt::format("{:.3f} ms", seconds * 1e3); }

// The timing line depends on the mode: round trips in lockstep, otherwise lateness and missed
// deadlines. The datagram and watchdog counts come from the intake, which is replaced at each
// registration, so after a restart they cover the last run alone.
void PrintReport(std::ostream& out, const rig::RigReport& report, const rig::CommandIntake& intake, bool lockstep) {
  fmt::print(out, "hits                   {} (to t = {})\n", report.hits, report.endTime);
  if (lockstep) {
    const rig::TimingLog& trip = report.roundTrip;
    fmt::print(out, "round trip             largest {}, mean {}, median {}, 99% {}\n", Milliseconds(trip.largest()),
               Milliseconds(trip.mean()), Milliseconds(trip.Quantile(0.5)), Milliseconds(trip.Quantile(0.99)));
  } else {
    const rig::TimingLog& late = report.lateness;
    fmt::print(out, "lateness               largest {}, mean {}, median {}, 99% {}\n", Milliseconds(late.largest()),
               Milliseconds(late.mean()), Milliseconds(late.Quantile(0.5)), Milliseconds(late.Quantile(0.99)));
    fmt::print(out, "missed deadlines       {}\n", report.missedDeadlines);
  }
  const rig::DatagramCounts& c = intake.counts();
  fmt::print(out, "datagrams accepted     {}\n", c.accepted);
  fmt::print(out,
             "datagrams dropped      malformed {}, wrong version {}, wrong size {}, out of order {}, stale {}, "
             "non-finite {}, other sender {}\n",
             c.malformed, c.wrongVersion, c.wrongSize, c.outOfOrder, c.stale, c.nonFinite, c.foreignSender);
  fmt::print(out, "watchdog trips         {}\n", intake.trips());
}

// The rows of a run whose CSV, if asked for, is made once the block has registered.
class ServeRecorder final : public sim::Recorder {
 public:
  explicit ServeRecorder(std::optional<CsvWriter>& csv) : csv_(csv) {}
  void Record(double t, std::span<const double> outputs, std::span<const double> inputs,
              std::span<const double> states) override {
    if (csv_) csv_->Record(t, outputs, inputs, states);
  }

 private:
  // A reference to the optional, not to a writer: the recorder is built while it is still empty,
  // and each restart puts a new writer in it.
  std::optional<CsvWriter>& csv_;
};

}  // namespace

void ServeScenario(const ServeRequest& request, std::ostream& out, const std::atomic<bool>* stopRequest,
                   RunRemains& remains) {
  // Written as a negated conjunction so that NaN, infinity, zero and negative speeds all end in
  // the same error.
  if (!(std::isfinite(request.speed) && request.speed > 0.0)) {
    throw scenario::ScenarioError(fmt::format("--speed {}: expected a positive number", request.speed));
  }
  const rig::Endpoint endpoint = CheckedEndpoint("--udp", request.udp, request.allowRemote);
  const std::optional<rig::Endpoint> http =
      request.http ? std::optional(CheckedEndpoint("--http", *request.http, request.allowRemote)) : std::nullopt;
  scenario::ScenarioFile file = scenario::ReadScenarioFile(request.scenario);
  scenario::ApplyOverrides(file, request.overrides);
  // The options go into the document before it is prepared, so they override the file's values and
  // pass through the same preparation.
  if (request.csv) scenario::SetValue(file, "output.csv", toml::value<std::string>(*request.csv));
  if (request.states) scenario::SetValue(file, "output.states", toml::value<bool>(true));
  const scenario::PreparedScenario prepared = scenario::PrepareScenario(std::move(file), request.blockPath);
  // Refers into prepared, as the lambda below does, so prepared has to outlive every run.
  const scenario::Scenario& scenario = prepared.scenario;
  for (const std::string& warning : scenario.warnings) fmt::print(stderr, "plantsim: warning: {}\n", warning);

  scenario::LoggedSignals logged(prepared.description(), scenario.output.signals, scenario.output.inputs,
                                 scenario.output.states);
  sim::SimulationOptions options = scenario::OptionsOf(scenario);
  options.recordInputs = logged.recordInputs();
  options.recordStates = logged.recordStates();
  options.stopRequest = stopRequest;
  // At every registration (the first run's and each restart's): a new log
  // and a new intake; the live view stays, with the browsers on it.
  std::optional<CsvWriter> csv;
  std::optional<rig::CommandIntake> intake;
  std::optional<rig::LiveView> view;
  const auto registered = [&](const sim::BlockLayout& layout) {
    // Tests the request and not the scenario, so an output.csv in the file does not start a log by
    // itself.
    if (request.csv) {
      csv.emplace(scenario.output.csv, logged.Columns());
    }
    std::vector<rig::NetworkElement> network = NetworkElements(prepared, layout);
    // Built at the first registration only, because the page needs the network elements, which are
    // known once the block's layout is.
    if (http && !view) {
      view.emplace(*http, rig::LiveViewAssets(), LayoutJson(scenario.title, prepared.description(), network, false),
                   network.size());
      Say(fmt::format("live view on http://{}/", Shown(view->local())));
    }
    // Must come last: it moves the element list away, and the live view above still reads it.
    intake.emplace(std::move(network), scenario.rig.watchdog, request.allowOtherSenders, request.lockstep,
                   scenario.startTime);
  };

  // Opened once, outside the loop, so every restart keeps the same local address for the
  // controller.
  rig::UdpSocket socket(endpoint);
  Say(fmt::format("serving udp {} ({})", Shown(socket.local()),
                  request.lockstep ? std::string("lockstep") : fmt::format("real time at speed {}", request.speed)));

  // Lives outside the try block so that the handler can still print what the rig had filled in
  // before an exception.
  rig::RigReport report;
  ServeRecorder rows(csv);
  sim::Recorder& recorder = logged.Into(rows);
  bool reported = false;
  try {
    rig::RigOptions rigOptions;
    rigOptions.lockstep = request.lockstep;
    rigOptions.speed = request.speed;
    rigOptions.sampleTime = scenario.rig.sampleTime;
    rigOptions.stopTime = scenario.stopTime;
    rigOptions.watchdog = scenario.rig.watchdog;
    rigOptions.stopRequest = stopRequest;
    rigOptions.say = Say;
    for (;;) {
      // Each pass starts from an empty report; the figures of a run that was restarted are not
      // added to the next.
      report = {};
      sim::Simulation simulation(scenario::SetupOf(prepared, registered), options, recorder);
      // Read only after the simulation is built: the first registration creates the view, so
      // taking the pointer earlier would leave the first run without it.
      rigOptions.view = view ? &*view : nullptr;
      rig::RunRig(simulation, socket, *intake, rigOptions, report);
      if (!report.restartRequested) break;
      Say(fmt::format("restarted from t = {} by the live view; the controller says hello again", report.endTime));
    }
    // Set before printing, so that a failure in the printing or in the commit does not print the
    // report a second time from the handler.
    reported = true;
    PrintReport(out, report, *intake, request.lockstep);
    if (csv) csv->Commit();
  } catch (...) {
    // Without an intake the failure came before any block registered, so there is nothing measured
    // to print and nothing to dereference.
    if (intake && !reported) PrintReport(out, report, *intake, request.lockstep);
    KeepRowsSoFar(csv, remains);
    throw;
  }
}

}  // namespace cli
