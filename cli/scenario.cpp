// Reading and checking scenario files.
#include "cli/scenario.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "cli/table_file.h"
#include "cli/toml_reader.h"

namespace cli {

// The path is kept beside the parsed table because error messages name it and relative block and
// table files are resolved against its folder.
ScenarioFile ReadScenarioFile(const std::filesystem::path& path) { return ScenarioFile{path, ParseTomlFile(path)}; }

// Walks the dotted key down from the root, creating tables that are missing, and assigns the value
// under the last part. For inputs.u.value the loop steps through `inputs` and `u` and leaves
// "value" in `rest`. The keys are not checked against any known set here; ParseScenario does that
// later, as for keys written in the file.
void SetValue(ScenarioFile& file, std::string_view dottedKey, const toml::node& value) {
  toml::table* table = &file.root;
  std::string_view rest = dottedKey;
  std::string walked;
  for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos;) {
    const std::string part(rest.substr(0, dot));
    rest.remove_prefix(dot + 1);
    walked += (walked.empty() ? "" : ".") + part;
    // Catches a leading or doubled dot, as in .a or a..b. A trailing dot, as in a., leaves the
    // loop with an empty `rest` and is caught after it.
    if (part.empty()) throw ScenarioError(fmt::format("--set '{}': empty key part", dottedKey));
    toml::node* next = table->get(part);
    if (next == nullptr) next = &table->insert_or_assign(part, toml::table{}).first->second;
    // Gives null when the key already holds something other than a table. `next` still points at
    // that node, so the message can give its line and describe it.
    table = next->as_table();
    if (table == nullptr) {
      throw ScenarioError(Located(file.path, next->source().begin.line, walked,
                                  fmt::format("is {}, so --set '{}' cannot go below it", Describe(*next), dottedKey)));
    }
  }
  if (rest.empty()) throw ScenarioError(fmt::format("--set '{}': empty key part", dottedKey));
  // insert_or_assign needs a concrete TOML type, which visit supplies. The value is copied in and
  // replaces whatever the key held, a whole table included.
  value.visit([&](const auto& concrete) { table->insert_or_assign(std::string(rest), concrete); });
}

void ApplyAssignment(ScenarioFile& file, std::string_view assignment) {
  // The first equals sign splits the assignment, so the value may contain more of them. An
  // assignment that starts with one has no key and is refused.
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    throw ScenarioError(fmt::format("--set '{}': expected KEY=VALUE", assignment));
  }
  const std::string_view key = assignment.substr(0, equals);
  const std::string text(assignment.substr(equals + 1));
  try {
    // The text is parsed as the right side of a TOML assignment, so 5 becomes an integer, true a
    // boolean and [1, 2] an array. A bare word such as bdf fails to parse and is stored as a
    // string below.
    const toml::table parsed = toml::parse(std::string_view("v = " + text), std::string_view("--set"));
    // Text with a line break could define further keys. The size test sends such text to the
    // string case, so that nothing in it is silently dropped.
    if (const toml::node* value = parsed.get("v"); value != nullptr && parsed.size() == 1) {
      SetValue(file, key, *value);
      return;
    }
  } catch (const toml::parse_error&) {
    // not a TOML value: a bare word such as a solver or block name
  }
  SetValue(file, key, toml::value<std::string>(text));
}

namespace {

// A folder part or the .so extension marks a path: ./tank and tank.so are paths, and tank is a
// block name.
bool LooksLikePath(const std::string& text) {
  const std::filesystem::path path(text);
  return path.has_parent_path() || path.extension() == ".so";
}

// Takes an optional so that a missing key and a bad value get different messages; `what` is used
// only for the missing one. The code after the first check relies on Fail not returning.
double Positive(TableReader& reader, std::string_view key, std::optional<double> value, std::string_view what) {
  if (!value) reader.Fail(key, fmt::format("missing ({})", what));
  // Written as a negated comparison so that NaN, for which every ordering is false, is refused
  // along with zero and negative numbers.
  if (!(*value > 0.0)) reader.Fail(key, fmt::format("expected a positive number, found {}", *value));
  return *value;
}

// Each branch reads the keys of its own source type, and RejectUnknownKeys at the end refuses the
// rest, so `omega` in a ramp is an error and not ignored. A new key must therefore be read before
// that call, and a new type also belongs in the two lists of known types in the messages.
SourceSettings ReadSource(TableReader& reader, const BlockDescription& description,
                          const std::filesystem::path& folder) {
  const std::string type = reader.RequiredString(
      "type", "one of constant, step, pulse, square, sine, ramp, table, pid");
  SourceSettings settings;
  if (type == "constant") {
    settings = ConstantSettings{reader.RequiredNumber("value", "the constant value")};
  } else if (type == "step") {
    StepSettings s;
    s.time = reader.RequiredNumber("time", "the time of the step, s");
    s.initial = reader.Number("initial", 0.0);
    s.final = reader.RequiredNumber("final", "the value from the step on");
    settings = s;
  } else if (type == "pulse") {
    PulseSettings s;
    s.period = Positive(reader, "period", reader.Number("period"), "the period, s");
    s.width = Positive(reader, "width", reader.Number("width"), "how long each pulse is high, s");
    // Equal values are refused too: a width of 2 in a period of 2 would never go low.
    if (!(s.width < s.period)) reader.Fail("width", fmt::format("{} is not shorter than the period {}", s.width, s.period));
    s.delay = reader.Number("delay", 0.0);
    s.amplitude = reader.Number("amplitude", 1.0);
    s.offset = reader.Number("offset", 0.0);
    settings = s;
  } else if (type == "square") {
    SquareSettings s;
    s.period = Positive(reader, "period", reader.Number("period"), "the period, s");
    s.delay = reader.Number("delay", 0.0);
    s.amplitude = reader.RequiredNumber("amplitude", "the swing on either side of the offset");
    s.offset = reader.Number("offset", 0.0);
    settings = s;
  } else if (type == "sine") {
    SineSettings s;
    s.amplitude = reader.RequiredNumber("amplitude", "the amplitude");
    s.omega = reader.RequiredNumber("omega", "the angular frequency, rad/s");
    s.phase = reader.Number("phase", 0.0);
    s.offset = reader.Number("offset", 0.0);
    settings = s;
  } else if (type == "ramp") {
    RampSettings s;
    s.start = reader.Number("start", 0.0);
    s.slope = reader.RequiredNumber("slope", "the rise per second");
    s.initial = reader.Number("initial", 0.0);
    settings = s;
  } else if (type == "table") {
    TableSettings s;
    const std::filesystem::path file = reader.RequiredString("file", "a CSV file of time and value");
    const std::string interpolation = reader.String("interpolation").value_or("hold");
    if (interpolation == "hold") {
      s.interpolation = Interpolation::kHold;
    } else if (interpolation == "linear") {
      s.interpolation = Interpolation::kLinear;
    } else {
      reader.Fail("interpolation", fmt::format("unknown interpolation '{}' (known: hold, linear)", interpolation));
    }
    const std::optional<std::string> column = reader.String("column");
    try {
      // A relative file name is taken from the scenario's folder, not the working directory; an
      // absolute one replaces the folder when the two are joined.
      TimeTable table = ReadTimeTable(folder / file, column);
      // The columns are moved into shared constant vectors, so copies of the settings share one
      // table instead of duplicating it.
      s.times = std::make_shared<const std::vector<double>>(std::move(table.times));
      s.values = std::make_shared<const std::vector<double>>(std::move(table.values));
    } catch (const TableFileError& error) {
      reader.Fail("file", error.what());
    }
    settings = s;
  } else if (type == "pid") {
    PidSettings s;
    const std::string measure = reader.RequiredString("measure", "the block output it controls");
    const auto port = IndexOf(description.outputs, measure);
    if (!port) {
      reader.Fail("measure", fmt::format("unknown output '{}' ({} has {})", measure, description.block,
                                         Names(description.outputs)));
    }
    // The controller compares one measured value with one set point, so a vector output cannot be
    // measured.
    if (description.outputs[static_cast<std::size_t>(*port)].width != 1) {
      reader.Fail("measure", fmt::format("output '{}' is not a scalar", measure));
    }
    s.measurePort = *port;
    s.setpoint = reader.RequiredNumber("setpoint", "the value the output should hold");
    s.kp = reader.Number("kp", 0.0);
    s.ki = reader.Number("ki", 0.0);
    s.kd = reader.Number("kd", 0.0);
    s.sampleTime = Positive(reader, "sample_time", reader.Number("sample_time"), "the controller's period, s");
    s.min = reader.Number("min", s.min);
    s.max = reader.Number("max", s.max);
    // Checked after both limits are read, so a limit given alone is compared with the other's
    // default from PidSettings.
    if (!(s.min < s.max)) reader.Fail("max", fmt::format("{} is not above min {}", s.max, s.min));
    s.bias = reader.Number("bias", 0.0);
    s.initial = reader.Number("initial", 0.0);
    s.computationDelay = reader.Bool("computation_delay").value_or(true);
    settings = s;
  } else {
    reader.Fail("type", fmt::format("unknown source type '{}' (known: constant, step, pulse, square, sine, ramp, "
                                    "table, pid)",
                                    type));
  }
  reader.RejectUnknownKeys();
  return settings;
}

sim::SolverSettings ReadSolver(TableReader& reader) {
  sim::SolverSettings solver;
  // The names are matched exactly, case included. The message for an unknown method lists them by
  // hand, so a new solver has to be added there as well.
  static constexpr std::pair<std::string_view, sim::SolverKind> kSolvers[] = {
      {"ode45", sim::SolverKind::kOde45}, {"ode23", sim::SolverKind::kOde23}, {"bdf", sim::SolverKind::kBdf},
      {"ode1", sim::SolverKind::kOde1},   {"ode4", sim::SolverKind::kOde4},
  };
  if (auto method = reader.String("method")) {
    bool found = false;
    for (const auto& [name, kind] : kSolvers) {
      if (name == *method) {
        solver.kind = kind;
        found = true;
      }
    }
    if (!found) reader.Fail("method", fmt::format("unknown solver '{}' (known: ode45, ode23, bdf, ode1, ode4)", *method));
  }
  // As with the other keys here, a missing one keeps the default of sim::SolverSettings.
  if (auto rtol = reader.Number("rel_tol")) {
    if (!(*rtol > 0.0 && *rtol < 1.0)) reader.Fail("rel_tol", fmt::format("expected a number in (0, 1), found {}", *rtol));
    solver.relativeTolerance = *rtol;
  }
  if (auto atol = reader.Number("abs_tol")) {
    if (!(*atol > 0.0)) reader.Fail("abs_tol", fmt::format("expected a positive number, found {}", *atol));
    solver.absoluteTolerance = *atol;
  }
  if (auto maxStep = reader.Number("max_step")) {
    // The value is known to be present, so the description for a missing one is left empty.
    solver.maxStep = Positive(reader, "max_step", maxStep, "");
  }
  if (auto fixedStep = reader.Number("fixed_step")) {
    solver.fixedStep = Positive(reader, "fixed_step", fixedStep, "");
  }
  reader.RejectUnknownKeys();
  return solver;
}

}  // namespace

// Reads only the block key, because ParseScenario needs the block's description, and this
// reference says which block that is. A name is returned unchanged; a path is joined to the
// scenario's folder, so mods/tank.so in runs/heat.toml gives runs/mods/tank.so.
std::string ReadBlockReference(const ScenarioFile& file) {
  TableReader root(file.path, file.root, "");
  const std::string block = root.RequiredString("block", "the block's name, or the path of its module");
  if (block.empty()) root.Fail("block", "empty block name");
  if (!LooksLikePath(block)) return block;
  return (file.path.parent_path() / block).string();
}

Scenario ParseScenario(const ScenarioFile& file, const BlockDescription& description) {
  TableReader root(file.path, file.root, "");
  Scenario scenario;
  scenario.file = file.path;
  // Marks the key as read; otherwise RejectUnknownKeys at the end would refuse it.
  root.Node("block");  // read by ReadBlockReference
  scenario.title = root.String("title").value_or(file.path.stem().string());
  scenario.startTime = root.Number("start_time", 0.0);
  scenario.stopTime = root.Number("stop_time", 10.0);
  if (!(scenario.stopTime > scenario.startTime)) {
    // The error points at a key the file really has where it can: with only start_time = 20, the
    // default stop time of 10 is too early and start_time is blamed.
    root.Fail(root.Has("stop_time") ? "stop_time" : "start_time",
              fmt::format("stop time {} is not after start time {}", scenario.stopTime, scenario.startTime));
  }

  if (const toml::table* solver = root.Table("solver")) {
    TableReader reader(file.path, *solver, "solver");
    scenario.solver = ReadSolver(reader);
  }

  // The defaults go in first, one per described parameter and in the description's order, so the
  // file's values can be stored by index and parameters it leaves out keep their defaults.
  for (const ParameterItem& item : description.parameters) scenario.parameters.push_back(ScalarParameter(item.defaultValue));
  if (const toml::table* parameters = root.Table("parameters")) {
    TableReader reader(file.path, *parameters, "parameters");
    for (auto&& [key, node] : *parameters) {
      const auto index = IndexOf(description.parameters, key.str());
      if (!index) {
        throw ScenarioError(Located(file.path, key.source().begin.line, reader.KeyName(key.str()),
                                    fmt::format("unknown parameter ({} has {})", description.block,
                                                Names(description.parameters))));
      }
      scenario.parameters[static_cast<std::size_t>(*index)] = ReadParameter(reader, key.str());
    }
  }

  // An input the file does not mention is held at a constant zero.
  scenario.inputs.assign(description.inputs.size(), ConstantSettings{0.0});
  if (const toml::table* inputs = root.Table("inputs")) {
    TableReader reader(file.path, *inputs, "inputs");
    for (auto&& [key, node] : *inputs) {
      const auto index = IndexOf(description.inputs, key.str());
      if (!index) {
        throw ScenarioError(Located(file.path, key.source().begin.line, reader.KeyName(key.str()),
                                    fmt::format("unknown input port ({} has {})", description.block,
                                                Names(description.inputs))));
      }
      const toml::table* source = reader.Table(key.str());
      TableReader sourceReader(file.path, *source, reader.KeyName(key.str()));
      scenario.inputs[static_cast<std::size_t>(*index)] = ReadSource(sourceReader, description, file.path.parent_path());
    }
  }

  // Only the stem is used, so runs/heat.toml gives heat.csv without the folder. Output names from
  // the file are likewise kept as written, unlike block and table paths, which are joined to the
  // scenario's folder.
  scenario.output.csv = file.path.stem().string() + ".csv";
  if (const toml::table* output = root.Table("output")) {
    TableReader reader(file.path, *output, "output");
    if (auto csv = reader.String("csv")) {
      if (csv->empty()) reader.Fail("csv", "empty file name");
      scenario.output.csv = *csv;
    }
    if (auto plot = reader.String("plot")) {
      const std::filesystem::path path(*plot);
      // The comparison is case-sensitive, so .PNG is refused. A name without an extension is
      // refused too.
      if (path.extension() != ".png" && path.extension() != ".svg") {
        reader.Fail("plot", fmt::format("'{}' does not end in .png or .svg", *plot));
      }
      scenario.output.plot = path;
    }
    scenario.output.states = reader.Bool("states").value_or(false);
    reader.RejectUnknownKeys();
  }
  // Has to come after every read of the root table, since a key not read by then counts as
  // unknown.
  root.RejectUnknownKeys();
  return scenario;
}

}  // namespace cli
