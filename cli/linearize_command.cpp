// Linearizing a scenario's block at an operating point, with the description's names.
#include "cli/linearize_command.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "host/block_instance.h"
#include "scenario/json_writer.h"
#include "scenario/message_text.h"
#include "scenario/scenario.h"
#include "scenario/scenario_error.h"
#include "scenario/scenario_setup.h"
#include "scenario/signal_names.h"
#include "sim/simulation.h"
#include "sim/time_scale.h"

namespace cli {

namespace {

// "NAME=VALUE" of `option` as the index of NAME among `names` and a finite VALUE.
std::pair<std::size_t, double> NamedValue(std::string_view option, std::string_view text,
                                          const std::vector<std::string>& names, std::string_view what) {
  // The first '=' splits the text, so a name cannot contain one while anything after it belongs to
  // the value. The key built here serves only the error messages, which quote the option as it was
  // given.
  const std::size_t equals = text.find('=');
  const std::string key = fmt::format("{} {}", option, scenario::Shown(text));
  if (equals == std::string_view::npos)
    throw scenario::ScenarioError(fmt::format("key '{}': expected NAME=VALUE", key));
  const std::string_view name = text.substr(0, equals), value = text.substr(equals + 1);
  const auto found = std::find(names.begin(), names.end(), name);
  // An unknown name is answered with the names that would have matched, or "none" for a block
  // without any, so the user can correct the option from the message alone.
  if (found == names.end()) {
    std::string list;
    for (const std::string& known : names) list += (list.empty() ? "" : ", ") + known;
    throw scenario::ScenarioError(fmt::format("key '{}': the block has no {} '{}'; its {}s are {}", key, what,
                                              scenario::Shown(name), what, list.empty() ? "none" : list));
  }
  // from_chars ignores the locale and stops at the first character it cannot use, so the end must
  // be compared as well: "x=1e3" gives 1000, while "x=1.5s" stops before the 's' and is refused.
  // It also accepts "inf" and "nan", which is why finiteness is tested separately.
  double number = 0.0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) {
    throw scenario::ScenarioError(fmt::format("key '{}': expected a finite number after '='", key));
  }
  return {static_cast<std::size_t>(found - names.begin()), number};
}

// Eight significant digits, for the text report only: 0.123456789 prints as 0.12345679.
// PrintMatrix measures and prints through this same function, so its widths fit what is printed.
std::string Number(double value) { return fmt::format("{:.8g}", value); }

// A matrix with its row and column names, each column as wide as its widest entry.
void PrintMatrix(std::ostream& out, std::string_view title, const sim::Matrix& matrix,
                 const std::vector<std::string>& rows, const std::vector<std::string>& columns) {
  fmt::print(out, "\n{}\n", title);
  std::size_t rowWidth = 0;
  for (const std::string& row : rows) rowWidth = std::max(rowWidth, row.size());
  std::vector<std::size_t> widths;
  // Widths are settled before anything is printed, because the header line already needs them. A
  // column "u" holding 1 and -0.25 becomes 5 wide, from "-0.25"; with no rows the name alone
  // decides.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::size_t width = columns[c].size();
    for (std::size_t r = 0; r < rows.size(); ++r) width = std::max(width, Number(matrix(r, c)).size());
    widths.push_back(width);
  }
  // A blank corner as wide as the row names puts the column names above their numbers.
  fmt::print(out, "{:<{}}", "", rowWidth);
  for (std::size_t c = 0; c < columns.size(); ++c) fmt::print(out, "  {:>{}}", columns[c], widths[c]);
  fmt::print(out, "\n");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    fmt::print(out, "{:<{}}", rows[r], rowWidth);
    for (std::size_t c = 0; c < columns.size(); ++c) fmt::print(out, "  {:>{}}", Number(matrix(r, c)), widths[c]);
    fmt::print(out, "\n");
  }
}

// The input elements whose columns of B and D are 0.
std::vector<std::size_t> IdleInputs(const sim::Linearization& lin) {
  // The comparison with 0 is exact: a column with even a tiny slope counts as moving something,
  // and so does one holding a NaN. An input is idle only when it has no effect on the derivatives
  // (B) and none on the outputs (D). For a block with neither states nor outputs both loops are
  // empty and each input is listed.
  std::vector<std::size_t> idle;
  for (std::size_t k = 0; k < lin.b.columns; ++k) {
    bool moves = false;
    for (std::size_t r = 0; r < lin.b.rows; ++r) moves = moves || lin.b(r, k) != 0.0;
    for (std::size_t r = 0; r < lin.d.rows; ++r) moves = moves || lin.d(r, k) != 0.0;
    if (!moves) idle.push_back(k);
  }
  return idle;
}

// sim::Simulation takes a recorder, but here only the point where the run pauses matters, so the
// logged rows are dropped.
class NoRows final : public sim::Recorder {
 public:
  void Record(double, std::span<const double>, std::span<const double>, std::span<const double>) override {}
};

}  // namespace

// Writes the report for a reader. The name lists hold one entry per element, in the order of the
// matrix rows and columns, so one index serves names, values and matrices alike. Sections after
// the four matrices appear only when they have something to tell.
void PrintLinearization(std::ostream& out, const sim::Linearization& lin, const scenario::BlockDescription& description,
                        const sim::BlockLayout& layout, const sim::LinearizationOptions& options) {
  const std::vector<std::string> states = scenario::StateElements(description, layout).names;
  const std::vector<std::string> inputs = scenario::InputElements(description, layout).names;
  const std::vector<std::string> outputs = scenario::OutputElements(description, layout).names;
  const auto unitOf = [](const scenario::NamedItem& item) { return item.unit == "-" ? std::string() : item.unit; };

  fmt::print(out, "{} linearized at t = {}\n", description.block, sim::FormatNumber(lin.point.time));
  fmt::print(out, "\noperating point (after its major step)\n");
  std::size_t width = 0;
  // One width across states, inputs and outputs keeps the values of all three groups in a single
  // column.
  for (const auto* names : {&states, &inputs, &outputs}) {
    for (const std::string& name : *names) width = std::max(width, name.size());
  }
  std::size_t unitWidth = 0;
  for (const auto* items : {&description.states, &description.inputs, &description.outputs}) {
    for (const scenario::NamedItem& item : *items) unitWidth = std::max(unitWidth, unitOf(item).size());
  }
  // The unit is padded so that what follows it lines up; where nothing follows, that padding would
  // end the line in spaces, so they are trimmed. The kind is never blank, so the search always
  // finds a character to keep.
  const auto line = [&](const char* kind, const std::string& name, double value, const scenario::NamedItem& item,
                        const std::string& more) {
    std::string text = fmt::format("  {:<6}  {:<{}}  {:>15}  {:<{}}{}", kind, name, width, Number(value), unitOf(item),
                                   unitWidth, more);
    text.erase(text.find_last_not_of(' ') + 1);
    fmt::print(out, "{}\n", text);
  };
  // States pair one to one with their description entries, unlike ports, which may be several
  // elements wide.
  for (std::size_t i = 0; i < states.size(); ++i) {
    line("state", states[i], lin.point.states[i], description.states[i], "  d/dt " + Number(lin.derivatives[i]));
  }
  // Walks ports and elements side by side: with ports of width 1 and 3, element 0 belongs to the
  // first and elements 1 to 3 to the second, each of them printed with its port's unit. The
  // element counter must therefore run on across ports and not restart.
  const auto elements = [&](const char* kind, const std::vector<scenario::NamedItem>& ports,
                            const std::vector<std::string>& names, const std::vector<double>& values) {
    std::size_t element = 0;
    for (const scenario::NamedItem& port : ports) {
      for (int k = 0; k < port.width; ++k, ++element) line(kind, names[element], values[element], port, "");
    }
  };
  elements("input", description.inputs, inputs, lin.point.inputs);
  elements("output", description.outputs, outputs, lin.outputs);

  PrintMatrix(out, "A: d(dx/dt)/dx, rows by derivative, columns by state", lin.a, states, states);
  PrintMatrix(out, "B: d(dx/dt)/du, columns by input", lin.b, states, inputs);
  PrintMatrix(out, "C: dy/dx, rows by output", lin.c, outputs, states);
  PrintMatrix(out, "D: dy/du", lin.d, outputs, inputs);

  std::string idle;
  for (const std::size_t k : IdleInputs(lin)) idle += (idle.empty() ? "" : ", ") + inputs[k];
  if (!idle.empty()) fmt::print(out, "\ninputs that move nothing here (their columns of B and D are 0): {}\n", idle);
  if (!lin.held.empty()) {
    fmt::print(out, "\nheld states: their rows and columns are 0, the model holds them as the block does\n");
    for (const sim::HeldState& held : lin.held) {
      fmt::print(out, "  {}: {}\n", states[held.state], sim::HoldReason(held));
    }
  }
  if (!lin.deadZones.empty()) {
    fmt::print(out, "\ndead zones\n");
    for (const sim::DeadZoneState& zone : lin.deadZones) {
      // The zone number indexes the options, so these must be the very options that were given to
      // sim::Linearize.
      const std::string& name = options.deadZones[zone.zone].name;
      // Tested before `inside`: a zone taken on its outer slope does let the signal through, and
      // the text of the next branch would say the opposite.
      if (zone.outerSlope) {
        fmt::print(out, "  {}: inside its band (region {}), taken on its outer slope\n", name, zone.region);
      } else if (zone.inside) {
        fmt::print(out,
                   "  {}: inside its band (region {}): nothing passes it, so no path leads through it here; "
                   "--outer-slope takes its outer slope\n",
                   name, zone.region);
      } else {
        fmt::print(out, "  {}: outside its band (region {})\n", name, zone.region);
      }
    }
  }
  if (!lin.clamped.empty()) {
    fmt::print(out, "\nclamped: the block moved these states at its major step; the model is at its values\n");
    for (const sim::ClampedState& clamped : lin.clamped) {
      // The operating point holds the values after the major step, so the state is read from there
      // for what the block kept, and `given` is what it was asked to start from.
      fmt::print(out, "  {}: {} given, {} held by the block\n", states[clamped.state], Number(clamped.given),
                 Number(lin.point.states[clamped.state]));
    }
  }
  // Two passes over the same list, first the kinks and then the jumps, so each kind stands under
  // its own heading; the heading is printed at the first match and left out when there is none.
  for (const bool jumps : {false, true}) {
    bool any = false;
    for (const sim::Kink& kink : lin.kinks) {
      if (kink.jump != jumps) continue;
      if (!any) {
        fmt::print(out, "\n{}\n",
                   jumps ? "jumps: a row jumps within a step of the point, the column is no derivative"
                         : "kinks: the one-sided slopes differ, the column is their mean, not a derivative");
        any = true;
      }
      const bool input = kink.variable.kind == sim::Variable::Kind::kInput;
      const std::string& column = (input ? inputs : states)[kink.variable.index];
      // Rows count the state derivatives first and the outputs after them. With 2 states, row 1 is
      // the derivative of the second state and row 2 is the first output.
      const std::string row = kink.row < states.size() ? fmt::format("d({})/dt", states[kink.row])
                                                        : outputs[kink.row - states.size()];
      fmt::print(out, "  {}: {} by {} is {} below the point and {} above it\n", column, row, column,
                 Number(kink.backward), Number(kink.forward));
    }
  }
  if (!lin.heldDiscreteStates.empty()) {
    std::string names;
    // These are indices into the block's DWork vectors, not into its continuous states, so the
    // names come from the layout.
    for (const std::size_t i : lin.heldDiscreteStates) names += (names.empty() ? "" : ", ") + layout.dwork[i].name;
    fmt::print(out, "\ndiscrete states held at their values (as between their hits): {}\n", names);
  }
}

// The same result for a program to read. Unlike in the text report, each key is written even when
// its list is empty, so a reader can rely on finding it. The entries name states, inputs and
// outputs instead of giving indices, so they can be understood without counting rows.
void PrintLinearizationJson(std::ostream& out, const sim::Linearization& lin,
                            const scenario::BlockDescription& description, const sim::BlockLayout& layout,
                            const sim::LinearizationOptions& options) {
  using Json = scenario::JsonWriter;
  const scenario::SignalNames states = scenario::StateElements(description, layout);
  const scenario::SignalNames inputs = scenario::InputElements(description, layout);
  const scenario::SignalNames outputs = scenario::OutputElements(description, layout);
  Json json(out);
  json.BeginObject();
  json.Key("block").String(description.block);
  json.Key("time").Number(lin.point.time);
  const auto signals = [&](const char* key, const scenario::SignalNames& names) {
    json.Key(key).BeginArray();
    for (std::size_t i = 0; i < names.names.size(); ++i) {
      json.BeginObject(Json::Layout::kOneLine).Key("name").String(names.names[i]);
      json.Key("unit").String(names.units[i]).EndObject();
    }
    json.EndArray();
  };
  signals("states", states);
  signals("inputs", inputs);
  signals("outputs", outputs);

  json.Key("point").BeginObject();
  json.Key("states").Numbers(lin.point.states).Key("derivatives").Numbers(lin.derivatives);
  json.Key("inputs").Numbers(lin.point.inputs).Key("outputs").Numbers(lin.outputs);
  json.EndObject();

  const auto matrix = [&](const char* key, const sim::Matrix& m, const scenario::SignalNames& rows,
                          const scenario::SignalNames& columns) {
    json.Key(key).BeginObject();
    json.Key("rows").Strings(rows.names).Key("columns").Strings(columns.names);
    json.Key("values").BeginArray();
    for (std::size_t r = 0; r < m.rows; ++r) {
      // The matrix is stored row after row, so row r is the stretch from r * columns up to (r + 1)
      // * columns: in a 2 by 3 matrix, row 1 is values 3 to 5.
      json.Numbers(std::vector<double>(m.values.begin() + static_cast<std::ptrdiff_t>(r * m.columns),
                                       m.values.begin() + static_cast<std::ptrdiff_t>((r + 1) * m.columns)));
    }
    json.EndArray().EndObject();
  };
  matrix("A", lin.a, states, states);
  matrix("B", lin.b, states, inputs);
  matrix("C", lin.c, outputs, states);
  matrix("D", lin.d, outputs, inputs);
  json.Key("state_steps").Numbers(lin.stateSteps).Key("input_steps").Numbers(lin.inputSteps);

  json.Key("idle_inputs").BeginArray(Json::Layout::kOneLine);
  // Shares IdleInputs with the text report, so both forms agree on which inputs count as idle.
  for (const std::size_t k : IdleInputs(lin)) json.String(inputs.names[k]);
  json.EndArray();
  json.Key("held").BeginArray();
  for (const sim::HeldState& held : lin.held) {
    json.BeginObject(Json::Layout::kOneLine).Key("state").String(states.names[held.state]);
    json.Key("disabled").Bool(held.disabled).Key("set_back_when_raised").Bool(held.setBackWhenRaised);
    json.Key("set_back_when_lowered").Bool(held.setBackWhenLowered);
    json.Key("reason").String(sim::HoldReason(held)).EndObject();
  }
  json.EndArray();
  json.Key("dead_zones").BeginArray();
  for (const sim::DeadZoneState& zone : lin.deadZones) {
    json.BeginObject(Json::Layout::kOneLine).Key("name").String(options.deadZones[zone.zone].name);
    json.Key("region").Integer(zone.region).Key("inside").Bool(zone.inside);
    json.Key("outer_slope").Bool(zone.outerSlope).EndObject();
  }
  json.EndArray();
  json.Key("clamped").BeginArray();
  for (const sim::ClampedState& clamped : lin.clamped) {
    json.BeginObject(Json::Layout::kOneLine).Key("state").String(states.names[clamped.state]);
    json.Key("given").Number(clamped.given).Key("value").Number(lin.point.states[clamped.state]).EndObject();
  }
  json.EndArray();
  // Each kink or jump with the matrix entry it concerns.
  json.Key("kinks").BeginArray();
  for (const sim::Kink& kink : lin.kinks) {
    const bool input = kink.variable.kind == sim::Variable::Kind::kInput;
    // The row decides between the derivative matrices (A, B) and the output matrices (C, D), the
    // variable between state and input columns. With 2 states, row 2 by an input is an entry of D,
    // in the row of output 0; the number of states has to be subtracted before the outputs are
    // indexed.
    const bool derivative = kink.row < states.names.size();
    const char* name = derivative ? (input ? "B" : "A") : (input ? "D" : "C");
    json.BeginObject(Json::Layout::kOneLine).Key("matrix").String(name);
    json.Key("row").String(derivative ? states.names[kink.row] : outputs.names[kink.row - states.names.size()]);
    json.Key("column").String((input ? inputs : states).names[kink.variable.index]);
    json.Key("backward").Number(kink.backward).Key("forward").Number(kink.forward);
    json.Key("jump").Bool(kink.jump).EndObject();
  }
  json.EndArray();
  // The values lin.discreteStates holds: those of the held vectors of type double, in order.
  json.Key("discrete_states").BeginArray();
  // Position in the flat list of discrete values, moved on only past vectors that were written.
  // Held vectors of width 2 (double), 4 (another type) and 1 (double) take values 0 and 1, null,
  // and value 2.
  std::size_t value = 0;
  for (const std::size_t i : lin.heldDiscreteStates) {
    const sim::DWorkLayout& vector = layout.dwork[i];
    json.BeginObject(Json::Layout::kOneLine).Key("name").String(vector.name);
    json.Key("values");
    // A vector of another type has no values in the list, and one reaching past the list's end is
    // not read; both give null, so the name still appears.
    if (vector.dataType == SS_DOUBLE && value + static_cast<std::size_t>(vector.width) <= lin.discreteStates.size()) {
      json.Numbers(std::vector<double>(lin.discreteStates.begin() + static_cast<std::ptrdiff_t>(value),
                                       lin.discreteStates.begin() + static_cast<std::ptrdiff_t>(value + vector.width)));
      value += static_cast<std::size_t>(vector.width);
    } else {
      json.Null();
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject().Finish();
}

// Runs the scenario up to the requested time, puts the user's values in place of those reached
// there, and linearizes around the result. Overrides go into the file before it is prepared, so
// the prepared scenario already reflects them.
void LinearizeScenario(const LinearizeRequest& request, std::ostream& out, const std::atomic<bool>* stopRequest) {
  scenario::ScenarioFile file = scenario::ReadScenarioFile(request.scenario);
  scenario::ApplyOverrides(file, request.overrides);
  const scenario::PreparedScenario prepared = scenario::PrepareScenario(std::move(file), request.blockPath);
  const scenario::BlockDescription& description = prepared.description();
  const scenario::Scenario& scenario = prepared.scenario;
  // Warnings go to standard error to stay out of the report, which in its JSON form must remain
  // parseable.
  for (const std::string& warning : scenario.warnings) fmt::print(stderr, "plantsim: warning: {}\n", warning);

  // Without a requested time the point is the start of the run. Both ends of the run are allowed,
  // and the negated condition also refuses a NaN, for which each comparison is false.
  const double at = request.at.value_or(scenario.startTime);
  if (!(at >= scenario.startTime && at <= scenario.stopTime)) {
    throw scenario::ScenarioError(fmt::format("key '--at': {} lies outside the scenario's run, {} to {} s",
                                              sim::FormatNumber(at), sim::FormatNumber(scenario.startTime),
                                              sim::FormatNumber(scenario.stopTime)));
  }
  sim::SimulationOptions options = scenario::OptionsOf(scenario);
  options.stopRequest = stopRequest;
  NoRows recorder;
  sim::Simulation simulation(scenario::SetupOf(prepared), options, recorder);
  const sim::BlockLayout& layout = simulation.layout();  // checked against the description by scenario::SetupOf
  // The names can only be resolved once the simulation supplies its layout, but this is done
  // before advancing, so a mistyped option fails at once and not after a long run.
  std::vector<std::pair<std::size_t, double>> stateValues, inputValues;
  for (const std::string& text : request.states) {
    stateValues.push_back(NamedValue("--state", text, scenario::StateElements(description, layout).names, "state"));
  }
  for (const std::string& text : request.inputs) {
    inputValues.push_back(NamedValue("--input", text, scenario::InputElements(description, layout).names, "input"));
  }

  // A time within the run's resolution of its start is that instant.
  if (at - scenario.startTime > sim::TimeResolution(scenario.startTime, scenario.stopTime)) simulation.AdvanceTo(at);
  sim::OperatingPoint point = sim::PausedPoint(simulation);
  // Set after the advance, so the given values replace what the run arrived at and do not
  // influence the way there. They are applied in the order given: when a name is repeated, the
  // last value counts.
  for (const auto& [index, value] : stateValues) point.states[index] = value;
  for (const auto& [index, value] : inputValues) point.inputs[index] = value;
  // Kept in a variable because both the linearization and the printing need it: the result refers
  // to dead zones by their position in these options.
  const sim::LinearizationOptions linearization = LinearizationOptionsOf(description, layout, request.outerSlope);
  (request.json ? PrintLinearizationJson : PrintLinearization)(out, sim::Linearize(simulation, point, linearization),
                                                               description, layout, linearization);
}

}  // namespace cli
