// Reading and checking scenario files.
#include "scenario/scenario.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "scenario/block_loading.h"
#include "scenario/logged_signals.h"
#include "scenario/message_text.h"
#include "scenario/physical_path.h"
#include "scenario/same_file.h"
#include "scenario/source_kinds.h"
#include "scenario/time_checks.h"
#include "scenario/toml_reader.h"
#include "sim/solver_table.h"
#include "sim/time_scale.h"

namespace scenario {

// Turns a parsed TOML scenario and the command line's settings into a checked Scenario for one
// block. SetValue, reached directly or through ApplyAssignment and ApplyOverrides, edits the
// parsed tree in place and notes in commandLineKeys what it set. These edits must come before
// ReadBlockReference and ParseScenario, which see only the tree and those noted keys. The notes
// matter beyond messages: paths set on the command line escape the folder limits that paths
// written in the scenario must meet. ParseScenario also needs the block's description, so the
// block has to be identified first.
ScenarioFile ReadScenarioFile(const std::filesystem::path& path) { return ScenarioFile{path, ParseTomlFile(path), {}}; }

namespace {

// Whether a table given for `dottedKey` takes the place of the table there
// whole instead of merging into it: a parameter's table is one array (its
// class, size, value and imaginary part belong together), and an input source
// of another type has keys of its own, none of which the file's would fit.
bool ReplacesWhole(std::string_view dottedKey, const toml::table& given, const toml::table& present) {
  // Only keys with exactly one dot can qualify: "parameters.gain" names a whole parameter, while
  // "parameters" and "parameters.gain.value" do not, and go through the normal merge.
  const std::size_t dot = dottedKey.find('.');
  if (dot == std::string_view::npos || dottedKey.find('.', dot + 1) != std::string_view::npos) return false;
  const std::string_view top = dottedKey.substr(0, dot);
  if (top == "parameters") return true;
  if (top != "inputs") return false;
  const auto type = [](const toml::table& source) { return source["type"].value<std::string>(); };
  // An input table that gives no type, or the type already there, merges: setting inputs.u to {
  // value = 2 } changes that key and keeps the rest of the source.
  return given.contains("type") && type(given) != type(present);
}

// Puts `value` under `name` of `table` (`dottedKey` naming it), a table key
// by key into a table already there, and records each key set as the
// command line's.
void Assign(ScenarioFile& file, toml::table& table, std::string_view name, const std::string& dottedKey,
            const toml::node& value) {
  // Merging recurses until it meets a value that is not a table, a name not yet present, or a
  // table that ReplacesWhole claims. An empty table given for an existing one that merges
  // therefore changes nothing and records nothing.
  toml::node* present = table.get(name);
  const toml::table* given = value.as_table();
  if (given != nullptr && present != nullptr && present->is_table() &&
      !ReplacesWhole(dottedKey, *given, *present->as_table())) {
    for (auto&& [key, node] : *given) {
      Assign(file, *present->as_table(), key.str(), fmt::format("{}.{}", dottedKey, key.str()), node);
    }
    return;
  }
  // The visit is needed because insert_or_assign wants the node's concrete type, not the
  // toml::node base.
  value.visit([&](const auto& concrete) { table.insert_or_assign(std::string(name), concrete); });
  // A table stored whole is recorded under its own key only; FromCommandLine finds the keys below
  // it by looking at their prefixes.
  file.commandLineKeys.emplace(dottedKey);
}

}  // namespace

// Walks all parts but the last, then leaves the last to Assign. For "solver.method" the loop steps
// into the table "solver" and stops with "method" in `rest`. A failure at a later part leaves the
// tables created so far in the tree.
void SetValue(ScenarioFile& file, std::string_view dottedKey, const toml::node& value) {
  const auto emptyPart = [&] { return ScenarioError(fmt::format("--set '{}': empty key part", Shown(dottedKey))); };
  toml::table* table = &file.root;
  std::string_view rest = dottedKey;
  std::string walked;
  for (std::size_t dot; (dot = rest.find('.')) != std::string_view::npos;) {
    const std::string part(rest.substr(0, dot));
    rest.remove_prefix(dot + 1);
    walked += (walked.empty() ? "" : ".") + part;
    if (part.empty()) throw emptyPart();
    toml::node* next = table->get(part);
    // Creates the table on the way, so a key can be set in a section the scenario does not have.
    if (next == nullptr) next = &table->insert_or_assign(part, toml::table{}).first->second;
    table = next->as_table();
    if (table == nullptr) {
      throw ScenarioError(
          Located(file.path, next->source().begin.line, walked,
                  fmt::format("is {}, so --set '{}' cannot go below it", Describe(*next), Shown(dottedKey))));
    }
  }
  // Catches an empty key and a trailing dot, as in "solver."; empty parts before a dot are caught
  // in the loop.
  if (rest.empty()) throw emptyPart();
  Assign(file, *table, rest, std::string(dottedKey), value);
}

// Splits at the first '=', so the value may hold more of them: "title=a=b" sets title to "a=b". An
// empty key is refused, but an empty value is not; it fails to parse as TOML and becomes an empty
// string.
void ApplyAssignment(ScenarioFile& file, std::string_view assignment) {
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos || equals == 0) {
    throw ScenarioError(fmt::format("--set '{}': expected KEY=VALUE", Shown(assignment)));
  }
  const std::string_view key = assignment.substr(0, equals);
  const std::string text(assignment.substr(equals + 1));
  try {
    // Parsing the text as the value of a throwaway key gives it its TOML type: 5 becomes an
    // integer, true a boolean, [1, 2] an array. Words that TOML itself knows, such as inf and nan,
    // become numbers, not strings.
    const toml::table parsed = toml::parse(std::string_view("v = " + text), std::string_view("--set"));
    // Text with a line break could define further keys after v; the size check sends such text to
    // the plain string below.
    if (const toml::node* value = parsed.get("v"); value != nullptr && parsed.size() == 1) {
      SetValue(file, key, *value);
      return;
    }
  } catch (const toml::parse_error&) {
    // not a TOML value: a bare word such as a solver or block name
  }
  SetValue(file, key, toml::value<std::string>(text));
}

// Order decides: a later assignment overrides an earlier one, and the dedicated options come last,
// so they win over an assignment to the same key.
void ApplyOverrides(ScenarioFile& file, const CommandLineOverrides& overrides) {
  for (const std::string& assignment : overrides.assignments) ApplyAssignment(file, assignment);
  if (overrides.stopTime) SetValue(file, "stop_time", toml::value<double>(*overrides.stopTime));
  if (overrides.solver) SetValue(file, "solver.method", toml::value<std::string>(*overrides.solver));
  if (overrides.maxSteps) SetValue(file, "solver.max_major_steps", toml::value<std::int64_t>(*overrides.maxSteps));
}

namespace {

// Whether the value under `dottedKey` came from the command line: the key
// itself or a table above it was set there.
bool FromCommandLine(const ScenarioFile& file, std::string_view dottedKey) {
  // Tests each prefix that ends at a dot, then the whole key: for "output.csv" first "output",
  // then "output.csv". When find returns npos, substr yields the full key and the loop ends after
  // that test.
  for (std::size_t end = 0; end != std::string_view::npos;) {
    end = dottedKey.find('.', end + 1);
    if (file.commandLineKeys.contains(dottedKey.substr(0, end))) return true;
  }
  return false;
}

// The folder a scenario's own relative paths start from.
std::filesystem::path FolderOf(const ScenarioFile& file) {
  const std::filesystem::path folder = file.path.parent_path();
  // The parent of a bare name such as "run.toml" is empty; "." stands for the working directory,
  // so that path checks get a real folder.
  return folder.empty() ? "." : folder;
}

// Keys that are absent leave the settings' own defaults in place. `span` serves only to check the
// engine's default step.
void ReadSolver(TableReader& reader, const TimeScale& scale, double span, Scenario& scenario) {
  sim::SolverSettings& solver = scenario.solver;
  if (auto method = reader.String("method")) {
    const sim::SolverInfo* known = sim::FindSolver(*method);
    if (known == nullptr) {
      reader.Fail("method", fmt::format("unknown solver '{}' (known: {})", Shown(*method), sim::SolverNames()));
    }
    solver.kind = known->kind;
  }
  if (auto rtol = reader.Number("rel_tol")) {
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // too; the checks below use the same form.
    if (!(*rtol > 0.0 && *rtol < 1.0))
      reader.Fail("rel_tol", fmt::format("expected a number in (0, 1), found {}", *rtol));
    solver.relativeTolerance = *rtol;
  }
  if (auto atol = reader.Number("abs_tol")) {
    if (!(*atol > 0.0)) reader.Fail("abs_tol", fmt::format("expected a positive number, found {}", *atol));
    solver.absoluteTolerance = *atol;
  }
  if (auto maxStep = reader.Number("max_step")) {
    solver.maxStep = Positive(reader, "max_step", maxStep, "");
    scale.Resolves(reader, "max_step", solver.maxStep);
  }
  if (auto fixedStep = reader.Number("fixed_step")) {
    solver.fixedStep = Positive(reader, "fixed_step", fixedStep, "");
    scale.Resolves(reader, "fixed_step", solver.fixedStep);
  }
  // The engine's default for the step the chosen solver uses.
  const std::string_view stepKey = sim::IsVariableStep(solver.kind) ? "max_step" : "fixed_step";
  // A step given explicitly was checked above. Otherwise the default must be resolvable too: a run
  // from 0 to 10 s gets 10 / 50 = 0.2 s.
  if (!reader.Has(stepKey)) {
    scale.Resolves(reader, stepKey, span / 50.0, "the default step (stop_time - start_time) / 50 = ",
                   fmt::format("; set {}", reader.KeyName(stepKey)));
  }
  if (auto steps = reader.Integer("max_major_steps")) {
    if (*steps <= 0) reader.Fail("max_major_steps", fmt::format("expected a positive integer, found {}", *steps));
    scenario.maxMajorSteps = *steps;
  }
  reader.RejectUnknownKeys();
}

// [rig], checked against the run's time scale; the network inputs take its rate.
void ReadRig(TableReader& reader, const TimeScale& scale, Scenario& scenario) {
  // Must run after the inputs are read, since the loop at the end copies the final sample time
  // into the network sources among them.
  RigSettings& rig = scenario.rig;
  if (reader.Has("sample_time")) {
    rig.sampleTime = Positive(reader, "sample_time", reader.Number("sample_time"), "the rig's period, s");
  }
  scale.Resolves(reader, "sample_time", rig.sampleTime);
  if (reader.Has("watchdog")) rig.watchdog = Positive(reader, "watchdog", reader.Number("watchdog"), "");
  // Compares the final values, defaults included, so raising only sample_time can fail here under
  // "watchdog". Equal values are refused as well.
  if (!(rig.watchdog > rig.sampleTime)) {
    reader.Fail("watchdog", fmt::format("{} s is not longer than the sample time {} s: it would trip between any two "
                                        "commands",
                                        rig.watchdog, rig.sampleTime));
  }
  reader.RejectUnknownKeys();
  for (SourceSettings& input : scenario.inputs) {
    if (auto* network = std::get_if<NetworkSettings>(&input)) network->sampleTime = rig.sampleTime;
  }
}

// An output path written under `key` of [output]: as given when the command
// line set it; otherwise from the scenario's folder, and only inside it.
std::filesystem::path OutputPath(TableReader& reader, const ScenarioFile& file, std::string_view key,
                                 const std::string& text, std::string_view option) {
  // Returned untouched, so a relative path from the command line starts at the working directory,
  // not at the scenario's folder.
  if (FromCommandLine(file, reader.KeyName(key))) return text;
  const std::filesystem::path path(text);
  const std::string rule =
      fmt::format("a scenario writes only inside its own folder (a path given with {} may go anywhere)", option);
  // Tests for a root path, not is_absolute, so that on Windows a path with only a drive or only a
  // leading separator, such as "C:run.csv", is refused too.
  if (path.has_root_path()) reader.Fail(key, fmt::format("'{}' is an absolute path; {}", Shown(text), rule));
  // Judges where the path really leads, so "../run.csv" and a link pointing elsewhere are both
  // refused, even if the file does not exist yet.
  if (!LeadsInside(FolderOf(file) / path, FolderOf(file))) {
    reader.Fail(key, fmt::format("'{}' leads out of the scenario's folder; {}", Shown(text), rule));
  }
  // "-" on the command line is standard output; written in a scenario, a file of that name.
  return path == "-" ? FolderOf(file) / path : file.path.parent_path() / path;
}

// An output that is the scenario, one of its tables or the other output would
// destroy what the run reads or writes; links and hard links are seen through.
void RejectOutputsOntoInputs(const ScenarioFile& file, const OutputSettings& output,
                             const std::vector<std::filesystem::path>& tables) {
  // The reader serves only to place messages at the right key. The empty table stands in when
  // there is no [output], because the default CSV name must be checked too.
  const toml::table* written = file.root["output"].as_table();
  const toml::table none;
  TableReader reader(file.path, written != nullptr ? *written : none, "output");
  const auto check = [&](const char* key, const std::filesystem::path& destination) {
    const auto refuse = [&](std::string_view what) {
      reader.Fail(key, fmt::format("'{}' is the same file as {}", Shown(destination.string()), what));
    };
    if (SameFile(destination, file.path)) refuse("the scenario");
    for (const std::filesystem::path& table : tables) {
      if (SameFile(destination, table)) refuse(fmt::format("the table '{}'", Shown(table.string())));
    }
  };
  check("csv", output.csv);
  if (!output.plot) return;
  check("plot", *output.plot);
  const auto normal = [](const std::filesystem::path& path) {
    return std::filesystem::absolute(path).lexically_normal();
  };
  // SameFile is false while either file does not exist, which is usual before a first run;
  // comparing normalized names then catches "a.svg" against "out/../a.svg".
  if (SameFile(output.csv, *output.plot) || normal(output.csv) == normal(*output.plot)) {
    reader.Fail("plot", fmt::format("'{}' is the same file as the CSV output", Shown(output.plot->string())));
  }
}

// output.signals: an array of the block's signal names, each checked here
// so that a misspelt one is refused at its line, before the run.
std::vector<std::string> ReadSignals(TableReader& reader, const toml::node& node, const BlockDescription& description) {
  const toml::array* array = node.as_array();
  if (array == nullptr)
    reader.FailAt(node, "signals", fmt::format("expected an array of names, found {}", Describe(node)));
  std::vector<std::string> names;
  for (const toml::node& element : *array) {
    const auto* name = element.as_string();
    if (name == nullptr) {
      reader.FailAt(element, "signals", fmt::format("expected a signal's name, found {}", Describe(element)));
    }
    // The name joins the list before the check, and the whole list so far is checked each time, so
    // an error belongs to the element just added and is reported at its line. The selection itself
    // is discarded.
    names.push_back(name->get());
    try {
      SelectSignals(LoggableSignals(description), names);
    } catch (const std::invalid_argument& error) {
      reader.FailAt(element, "signals", error.what());
    }
  }
  return names;
}

}  // namespace

BlockReference ReadBlockReference(const ScenarioFile& file, std::span<const std::filesystem::path> trustedFolders) {
  TableReader root(file.path, file.root, "");
  const std::string block = root.RequiredString("block", "the block's name, or the path of its module");
  if (block.empty()) root.Fail("block", "empty block name");
  BlockReference reference;
  reference.fromCommandLine = FromCommandLine(file, "block");
  // A plain name is returned without a path, so the folder rules below concern module paths only.
  if (!LooksLikeModulePath(block)) {
    reference.name = block;
    return reference;
  }
  reference.isPath = true;
  // Absolute, so that the loader never searches for a bare file name.
  const std::filesystem::path written(block);
  // A path from the command line starts at the working directory, one written in the scenario at
  // the scenario's folder.
  reference.path = std::filesystem::absolute(reference.fromCommandLine ? written : FolderOf(file) / written);
  if (reference.fromCommandLine) return reference;
  // With no folders given, every module path written in the scenario is refused.
  for (const std::filesystem::path& folder : trustedFolders) {
    if (LeadsInside(reference.path, folder)) return reference;
  }
  root.Fail("block", fmt::format("'{}' is a module path, and loading a module runs its code: to allow it, pass "
                                 "--block-path DIR with the module inside DIR, or give the path yourself with "
                                 "--set block={}",
                                 Shown(block), Shown(PhysicalPath(reference.path).value_or(reference.path).string())));
}

// The order of the sections matters: the run's times come first because the time scale checks
// every later step and interval, the inputs precede the rig that sets their rate, and the outputs
// are compared last with the tables the inputs use.
Scenario ParseScenario(const ScenarioFile& file, const BlockDescription& description) {
  TableReader root(file.path, file.root, "");
  Scenario scenario;
  scenario.file = file.path;
  // Asked for only so that RejectUnknownKeys at the end accepts the key; the value is not used
  // here.
  root.Node("block");  // read by ReadBlockReference
  scenario.title = root.String("title").value_or(file.path.stem().string());
  const double start = scenario.startTime = root.Number("start_time", 0.0);
  const double stop = scenario.stopTime = root.Number("stop_time", 10.0);
  // Picks the key to blame: with start_time = 20 alone, the default stop time of 10 is too early,
  // and the message points at the line the user wrote.
  const std::string_view givenTime = root.Has("stop_time") ? "stop_time" : "start_time";
  if (!(stop > start)) root.Fail(givenTime, fmt::format("stop time {} is not after start time {}", stop, start));
  const double span = stop - start;
  // Two finite times can still overflow: from -1e308 to 1e308 the difference is infinite. An
  // infinite stop time ends here as well.
  if (!std::isfinite(span)) {
    root.Fail(givenTime, fmt::format("a run from {} to {} s spans more than the largest double", start, stop));
  }
  const TimeScale scale(start, stop);
  if (!(span > scale.resolution())) {
    // The time of larger magnitude sets the resolution.
    root.Fail(std::fabs(start) > std::fabs(stop) ? "start_time" : "stop_time",
              fmt::format("{} lasts {} s, no longer than its time resolution {:.2g} s at times this large; move the "
                          "run nearer to t = 0 or lengthen it",
                          scale.Run(), span, scale.resolution()));
  }

  // Lets absent [solver] and [rig] sections go through the same readers, so their defaults are
  // checked against the time scale too.
  static const toml::table kNoSettings;
  const toml::table* solver = root.Table("solver");
  TableReader solverReader(file.path, solver != nullptr ? *solver : kNoSettings, "solver");
  ReadSolver(solverReader, scale, span, scenario);

  // Starts with one default per described parameter, in the description's order, so that the index
  // from IndexOf also fits scenario.parameters.
  for (const ParameterItem& item : description.parameters)
    scenario.parameters.push_back(ScalarParameter(item.defaultValue));
  if (const toml::table* parameters = root.Table("parameters")) {
    TableReader reader(file.path, *parameters, "parameters");
    for (auto&& [key, node] : *parameters) {
      const auto index = IndexOf(description.parameters, key.str());
      if (!index) {
        throw ScenarioError(
            Located(file.path, key.source().begin.line, reader.KeyName(key.str()),
                    fmt::format("unknown parameter ({} has {})", description.block, Names(description.parameters))));
      }
      ParameterValue& parameter = scenario.parameters[static_cast<std::size_t>(*index)];
      parameter = ReadParameter(reader, key.str());
      if (auto warning = NonFiniteWarning(parameter, key.str())) scenario.warnings.push_back(std::move(*warning));
    }
  }

  // Ports the scenario does not mention stay at a constant 0. The order is that of the
  // description's ports.
  scenario.inputs.assign(description.inputs.size(), ConstantSettings{0.0});
  std::vector<std::filesystem::path> tables;
  if (const toml::table* inputs = root.Table("inputs")) {
    TableReader reader(file.path, *inputs, "inputs");
    for (auto&& [key, node] : *inputs) {
      const auto index = IndexOf(description.inputs, key.str());
      if (!index) {
        throw ScenarioError(
            Located(file.path, key.source().begin.line, reader.KeyName(key.str()),
                    fmt::format("unknown input port ({} has {})", description.block, Names(description.inputs))));
      }
      const toml::table* source = reader.Table(key.str());
      TableReader sourceReader(file.path, *source, reader.KeyName(key.str()));
      scenario.inputs[static_cast<std::size_t>(*index)] =
          ReadSource({sourceReader, description, file.path.parent_path(), scale, tables});
    }
  }

  const toml::table* rig = root.Table("rig");
  TableReader rigReader(file.path, rig != nullptr ? *rig : kNoSettings, "rig");
  ReadRig(rigReader, scale, scenario);

  // The default is a bare name, so "runs/step.toml" writes step.csv in the working directory,
  // whereas a csv key in the scenario is taken from the scenario's folder.
  scenario.output.csv = file.path.stem().string() + ".csv";
  if (const toml::table* output = root.Table("output")) {
    TableReader reader(file.path, *output, "output");
    if (auto csv = reader.String("csv")) {
      if (csv->empty()) reader.Fail("csv", "empty file name");
      scenario.output.csv = OutputPath(reader, file, "csv", *csv, "-o");
    }
    if (auto plot = reader.String("plot")) {
      const std::filesystem::path path(*plot);
      // The comparison is case-sensitive: "plot.PNG" is refused.
      if (path.extension() != ".png" && path.extension() != ".svg") {
        reader.Fail("plot", fmt::format("'{}' does not end in .png or .svg", Shown(*plot)));
      }
      scenario.output.plot = OutputPath(reader, file, "plot", *plot, "--plot");
    }
    scenario.output.inputs = reader.Bool("inputs").value_or(true);
    scenario.output.states = reader.Bool("states").value_or(false);
    if (auto interval = reader.Number("interval")) {
      scenario.output.interval = Positive(reader, "interval", interval, "");
      scale.Resolves(reader, "interval", scenario.output.interval);
    }
    if (const toml::node* signals = reader.Node("signals"))
      scenario.output.signals = ReadSignals(reader, *signals, description);
    reader.RejectUnknownKeys();
  }
  // Has to follow the reads of all sections, so that only keys nobody asked for, such as a
  // misspelt section name, are refused.
  root.RejectUnknownKeys();
  // Needs the final output paths and the collected tables, so it comes before the tables are moved
  // into the scenario.
  RejectOutputsOntoInputs(file, scenario.output, tables);
  scenario.tables = std::move(tables);
  return scenario;
}

}  // namespace scenario
