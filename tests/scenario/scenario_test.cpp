// Scenario files read against the twin rotor's description: every part, command-line overrides, parameter
// arrays, settings a run cannot resolve, where outputs and modules may lie, and how messages show what they quote.
#include "scenario/scenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string_view>

#include "scenario/block_description.h"
#include "scenario/source_kinds.h"
#include "tests/cli/temp_folder.h"

namespace {

// The message of the ScenarioError that `read` throws, or "accepted".
std::string ErrorOf(const std::function<void()>& read) {
  // Only ScenarioError becomes text. Any other exception passes through and fails the test, so the
  // refusals are also checked to arrive as this one type.
  try {
    read();
    return "accepted";
  } catch (const scenario::ScenarioError& error) {
    return error.what();
  }
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ScenarioTest : public ::testing::Test {
 protected:
  // Each call writes the same scenario.toml in the test's folder, which is therefore the folder
  // that relative paths in the text are resolved against.
  scenario::ScenarioFile Read(const std::string& text) {
    return scenario::ReadScenarioFile(folder.Write("scenario.toml", text));
  }
  // The message of parsing `text` with `assignments` applied, or "accepted".
  std::string ParseError(const std::string& text, const std::vector<std::string>& assignments = {}) {
    // Both steps run inside the guard, so the message may come from an assignment or from the
    // parse. The file is read afresh on each call and keeps nothing of earlier assignments.
    return ErrorOf([&] {
      scenario::ScenarioFile file = Read(text);
      for (const std::string& assignment : assignments) scenario::ApplyAssignment(file, assignment);
      scenario::ParseScenario(file, rig);
    });
  }

  cli_testing::TempFolder folder;
  // The order of this description fixes the indexes used below: parameters are Block_A, Block_E,
  // phi_a_init, phi_e_init, and inputs are rotor_e_cmd, then rotor_a_cmd.
  const scenario::BlockDescription rig =
      scenario::ReadBlockDescription(std::filesystem::path(PLANTSIM_SOURCE_DIR) / "twin_rotor" / "TAVIRON.toml");
};

TEST_F(ScenarioTest, ReadsEveryPartOfAFullScenario) {
  // The table must exist before ParseScenario runs, because parsing already loads its values: the
  // rows 0,1 and 2,3 give the values 1 and 3 checked below.
  folder.Write("commands.csv", "time,u\n0,1\n2,3\n");
  const scenario::ScenarioFile file = Read(R"(
    block = "TAVIRON"
    title = "full"
    start_time = 1
    stop_time = 5.5
    [solver]
    method = "bdf"
    rel_tol = 1e-4
    abs_tol = 1e-8
    max_step = 0.05
    max_major_steps = 5000
    [parameters]
    Block_E = 1
    phi_a_init = { class = "int32", size = [1, 1], value = [3] }
    [inputs.rotor_e_cmd]
    type = "table"
    file = "commands.csv"
    interpolation = "linear"
    [inputs.rotor_a_cmd]
    type = "pid"
    measure = "rotor_a_speed"
    setpoint = 100
    sample_time = 0.01
    kp = 2
    min = -9.5
    max = 9.5
    [output]
    csv = "out/full.csv"
    plot = "out/full.svg"
    inputs = false
    states = true
  )");
  // The list of folders is empty here, which is enough for a bare block name; only a path needs
  // one.
  const scenario::BlockReference block = scenario::ReadBlockReference(file, {});
  EXPECT_FALSE(block.isPath);
  EXPECT_EQ(block.name, "TAVIRON");
  const scenario::Scenario scenario = scenario::ParseScenario(file, rig);
  EXPECT_EQ(scenario.title, "full");
  EXPECT_EQ(scenario.startTime, 1.0);
  EXPECT_EQ(scenario.stopTime, 5.5);
  EXPECT_EQ(scenario.solver.kind, sim::SolverKind::kBdf);
  EXPECT_EQ(scenario.solver.relativeTolerance, 1e-4);
  EXPECT_EQ(scenario.solver.absoluteTolerance, 1e-8);
  EXPECT_EQ(scenario.solver.maxStep, 0.05);
  EXPECT_EQ(scenario.maxMajorSteps, 5000);

  // Four entries come back although the file sets two: the list follows the description's order,
  // and a parameter left out still has its entry, filled with the default.
  ASSERT_EQ(scenario.parameters.size(), 4U);
  EXPECT_EQ(scenario.parameters[0].real, std::vector<double>{0.0});  // Block_A: the description's default
  EXPECT_EQ(scenario.parameters[1].real, std::vector<double>{1.0});
  EXPECT_EQ(scenario.parameters[2].classId, mxINT32_CLASS);

  // The count is asserted because the lines after it index the list. std::get then also checks the
  // source's kind, since it throws when the variant holds another one.
  ASSERT_EQ(scenario.inputs.size(), 2U);
  const auto& table = std::get<scenario::TableSettings>(scenario.inputs[0]);
  EXPECT_EQ(table.interpolation, scenario::Interpolation::kLinear);
  EXPECT_EQ(*table.values, (std::vector<double>{1.0, 3.0}));  // found beside the scenario, not in the working directory
  const auto& pid = std::get<scenario::PidSettings>(scenario.inputs[1]);
  // The file names the measured output, and parsing has turned 'rotor_a_speed' into its port
  // number, so a run needs no lookup by name.
  EXPECT_EQ(pid.measurePort, 3);
  EXPECT_EQ(pid.kp, 2.0);
  EXPECT_EQ(pid.max, 9.5);

  EXPECT_EQ(scenario.output.csv, folder / "out/full.csv");  // beside the scenario too
  EXPECT_EQ(scenario.output.plot, folder / "out/full.svg");
  EXPECT_FALSE(scenario.output.inputs);
  EXPECT_TRUE(scenario.output.states);
  // A warning would not stop the parse, so the empty list has to be checked on its own.
  EXPECT_EQ(scenario.warnings, std::vector<std::string>{});
}

// The output grid's interval and the logged signals, read and refused at the line that writes them.
TEST_F(ScenarioTest, OutputIntervalAndSignalsAreCheckedWhereWritten) {
  const scenario::Scenario scenario = scenario::ParseScenario(
      Read("block = 'TAVIRON'\n[output]\ninterval = 0.25\nsignals = ['phi_e', 'phi_e_deg']\n"), rig);
  EXPECT_EQ(scenario.output.interval, 0.25);
  // Names of different groups may be mixed, and they stay in the order written; putting them into
  // column order is left to LoggedSignals.
  EXPECT_EQ(scenario.output.signals, (std::vector<std::string>{"phi_e", "phi_e_deg"}));
  // Leaving the key out must stay distinct from an empty list: without a value the inputs and
  // states flags decide what is logged, while an empty list logs the time alone.
  EXPECT_FALSE(scenario::ParseScenario(Read("block = 'TAVIRON'\n"), rig).output.signals.has_value());

  struct Case {
    const char* output;  // the [output] table's lines
    // The line numbers count from the block line, which is 1, and [output], which is 2. A one-line
    // setting is therefore reported at 3, and the second element of an array spread over several
    // lines at 5, its own line rather than the key's.
    const char* expected;
  };
  const Case cases[] = {
      {"interval = 0", ":3: key 'output.interval': expected a positive number, found 0"},
      {"interval = -1", "expected a positive number, found -1"},
      {"interval = 1e-300", "key 'output.interval'"},
      {"signals = 'phi_e'", ":3: key 'output.signals': expected an array of names, found a string"},
      {"signals = [\n  'phi_e',\n  3,\n]", ":5: key 'output.signals': expected a signal's name, found an integer"},
      {"signals = [\n  'phi_e',\n  'phi_x',\n]",
       ":5: key 'output.signals': unknown signal 'phi_x' (the block's are 'phi_e_deg',"},
      {"signals = ['phi_e', 'phi_e']", "key 'output.signals': 'phi_e' is named twice"},
  };
  for (const Case& c : cases) {
    // The trailing newline ends the last setting, and the same text is parsed again only to show
    // the message when the check fails.
    EXPECT_TRUE(Contains(ParseError(std::string("block = 'TAVIRON'\n[output]\n") + c.output + "\n"), c.expected))
        << c.output << ": " << ParseError(std::string("block = 'TAVIRON'\n[output]\n") + c.output + "\n");
  }
}

TEST_F(ScenarioTest, DefaultsLeaveInputsAtZeroAndNameTheCsvAfterTheScenario) {
  const scenario::Scenario scenario = scenario::ParseScenario(Read("block = 'TAVIRON'\n"), rig);
  EXPECT_EQ(scenario.startTime, 0.0);
  EXPECT_EQ(scenario.stopTime, 10.0);
  EXPECT_EQ(scenario.solver.kind, sim::SolverKind::kOde45);
  EXPECT_EQ(scenario.maxMajorSteps, scenario::kDefaultMaxMajorSteps);
  // An input without a table still gets a source, a constant of 0, so there is one entry for each
  // input of the block and nothing is left undriven.
  for (const auto& input : scenario.inputs) EXPECT_EQ(std::get<scenario::ConstantSettings>(input).value, 0.0);
  EXPECT_EQ(scenario.output.csv, "scenario.csv");  // in the working directory
  EXPECT_FALSE(scenario.output.plot.has_value());
  EXPECT_TRUE(scenario.output.inputs);  // the inputs are logged unless left out
  EXPECT_FALSE(scenario.output.states);
}

TEST_F(ScenarioTest, AssignmentsOverrideTheFileAndCreateWhatIsMissing) {
  scenario::ScenarioFile file = Read(R"(
    block = "TAVIRON"
    [solver]
    rel_tol = 1e-3
    [inputs.rotor_e_cmd]
    type = "step"
    time = 1
    final = 4
  )");
  scenario::ApplyAssignment(file, "solver.rel_tol=1e-5");
  scenario::ApplyAssignment(file, "solver.method=ode23");  // a bare word is a string
  // Only this key changes. The file's type and time stay, so the table still reads as a step, with
  // its final value raised from 4 to 6.5.
  scenario::ApplyAssignment(file, "inputs.rotor_e_cmd.final=6.5");
  // The file has no [parameters] table, so the assignment has to create it. The value is parsed as
  // TOML, which is how an inline table can give the class as well.
  scenario::ApplyAssignment(file, "parameters.phi_e_init={ class = \"single\", value = 2 }");
  scenario::ApplyAssignment(file,
                            "output.csv=results/run=2.csv");  // only the first '=' splits; from the working directory
  const scenario::Scenario scenario = scenario::ParseScenario(file, rig);
  EXPECT_EQ(scenario.solver.relativeTolerance, 1e-5);
  EXPECT_EQ(scenario.solver.kind, sim::SolverKind::kOde23);
  EXPECT_EQ(std::get<scenario::StepSettings>(scenario.inputs[0]).final, 6.5);
  EXPECT_EQ(scenario.parameters[3].classId, mxSINGLE_CLASS);
  EXPECT_EQ(scenario.output.csv, "results/run=2.csv");

  // Without '=' there is no value to assign, and the refusal comes from ApplyAssignment itself,
  // before any parse.
  EXPECT_THROW(scenario::ApplyAssignment(file, "solver.rel_tol"), scenario::ScenarioError);
  EXPECT_THROW(scenario::ApplyAssignment(file, "block.name=x"),
               scenario::ScenarioError);  // block is a string, not a table
}

// A table given on the command line merges into the file's as its dotted keys
// would: a solver table keeps the file's max_step. A parameter's table is one
// array, and a source of another type has keys of its own: both replace the
// file's whole.
TEST_F(ScenarioTest, ATableMergesIntoTheFilesTableKeyByKey) {
  const std::string text = R"(
    block = "TAVIRON"
    [solver]
    max_step = 0.01
    rel_tol = 1e-4
    [parameters]
    phi_a_init = { value = [1, 2], imag = [0, 1], size = [2, 1] }
    [inputs.rotor_e_cmd]
    type = "step"
    time = 1
    final = 4
    [inputs.rotor_a_cmd]
    type = "step"
    time = 2
    final = 3
  )";
  scenario::ScenarioFile file = Read(text);
  scenario::ApplyAssignment(file, "solver={ method = \"ode23\" }");
  // The first input gets no type and the second repeats the type it has, so both merge:
  // rotor_e_cmd keeps time 1 with final 6, and rotor_a_cmd takes time 5 with the file's final 3.
  scenario::ApplyAssignment(file,
                            "inputs={ rotor_e_cmd = { final = 6 }, rotor_a_cmd = { type = \"step\", time = 5 } }");
  // Merging phi_a_init key by key would leave size [2, 1] and two imaginary parts beside a single
  // value. Replaced whole, it becomes a real 1 by 1 array, while phi_e_init is added next to it.
  scenario::ApplyAssignment(file, "parameters={ phi_a_init = { value = [3] }, phi_e_init = 2 }");
  scenario::Scenario merged = scenario::ParseScenario(file, rig);
  EXPECT_EQ(merged.solver.kind, sim::SolverKind::kOde23);
  EXPECT_EQ(merged.solver.maxStep, 0.01);
  EXPECT_EQ(merged.solver.relativeTolerance, 1e-4);
  const auto& elevation = std::get<scenario::StepSettings>(merged.inputs[0]);
  EXPECT_EQ(elevation.time, 1.0);
  EXPECT_EQ(elevation.final, 6.0);
  const auto& azimuth = std::get<scenario::StepSettings>(merged.inputs[1]);
  EXPECT_EQ(azimuth.time, 5.0);
  EXPECT_EQ(azimuth.final, 3.0);
  const scenario::ParameterValue& array = merged.parameters[2];
  EXPECT_EQ(array.dims, (std::vector<int>{1, 1}));
  EXPECT_FALSE(array.complex);
  EXPECT_EQ(array.real, std::vector<double>{3.0});
  EXPECT_EQ(merged.parameters[3].real, std::vector<double>{2.0});

  // Reading the text again drops the assignments made above, so the next one meets the file's step
  // source as written.
  file = Read(text);
  // The change of type replaces the table. The step's time and final must go with it, because a
  // sine does not know them and an unknown key is refused.
  scenario::ApplyAssignment(file, "inputs.rotor_e_cmd={ type = \"sine\", amplitude = 2, omega = 3 }");
  merged = scenario::ParseScenario(file, rig);
  EXPECT_EQ(std::get<scenario::SineSettings>(merged.inputs[0]).amplitude, 2.0);
  // What the table left standing is the file's, and judged as the file's.
  EXPECT_TRUE(Contains(ParseError(text, {"solver={ rel_tol = 2 }"}), "key 'solver.rel_tol'"));
  // No amplitude can come from the file, since its table is gone once the type differs; the new
  // table has to be complete by itself.
  EXPECT_TRUE(Contains(ParseError(text, {"inputs={ rotor_e_cmd = { type = \"sine\" } }"}),
                       "key 'inputs.rotor_e_cmd.amplitude': missing"));
  // A plain number cannot take the place of a table, whichever of the two steps notices it.
  EXPECT_TRUE(Contains(ParseError(text, {"solver=3"}), "key 'solver'"));
}

// Each parameter form, built into an array and read back through the array library.
TEST_F(ScenarioTest, ParametersBecomeArraysOfTheirClassSizeAndData) {
  struct Case {
    const char* value;
    mxClassID classId;
    std::vector<int> dims;
    bool complex;
    double first;  // the first element as a double (0 for an empty array)
  };
  // A bare integer becomes a double, not an integer class; other classes have to be named or
  // follow from a boolean or a string. Without a size, a list becomes a row, so [1, 2] is 1 by 2,
  // and an empty list is 0 by 0.
  const Case cases[] = {
      {"2.5", mxDOUBLE_CLASS, {1, 1}, false, 2.5},
      {"7", mxDOUBLE_CLASS, {1, 1}, false, 7.0},
      {"true", mxLOGICAL_CLASS, {1, 1}, false, 1.0},
      {"'ab'", mxCHAR_CLASS, {1, 2}, false, 97.0},
      {"[1, 2]", mxDOUBLE_CLASS, {1, 2}, false, 1.0},
      {"[]", mxDOUBLE_CLASS, {0, 0}, false, 0.0},
      {"{ class = 'int32', size = [1, 1], value = [3] }", mxINT32_CLASS, {1, 1}, false, 3.0},
      {"{ class = 'single', value = 0.5 }", mxSINGLE_CLASS, {1, 1}, false, 0.5},
      {"{ value = [1, 2], imag = [0, -1], size = [2, 1] }", mxDOUBLE_CLASS, {2, 1}, true, 1.0},
      {"{ value = [1, 2], size = [1, 1, 2] }", mxDOUBLE_CLASS, {1, 1, 2}, false, 1.0},
      {"{ value = [], size = [0, 0] }", mxDOUBLE_CLASS, {0, 0}, false, 0.0},
      {"{ class = 'uint8', value = [255] }", mxUINT8_CLASS, {1, 1}, false, 255.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const scenario::Scenario scenario =
        scenario::ParseScenario(Read(std::string("block = 'TAVIRON'\n[parameters]\nBlock_A = ") + c.value + "\n"), rig);
    const host::MxHandle array = scenario::BuildParameterArray(scenario.parameters[0]);
    // Asserted rather than expected, because the calls below read through this pointer.
    ASSERT_TRUE(array);
    EXPECT_EQ(mxGetClassID(array.get()), c.classId);
    const int* dims = mxGetDimensions_700(array.get());
    // The dimensions are copied out by their own count rather than as a fixed pair, since one case
    // has three: size [1, 1, 2] must come back with all of them.
    EXPECT_EQ(std::vector<int>(dims, dims + mxGetNumberOfDimensions_700(array.get())), c.dims);
    EXPECT_EQ(mxIsComplex(array.get()), c.complex);
    // An empty array has no element to read, so the case ends here, after its class, dimensions
    // and complexity have been checked.
    if (mxGetNumberOfElements(array.get()) == 0) continue;
    double first = 0.0;
    const void* data = mxGetData(array.get());
    // The data lies in the element type of the class, so each class needs its own cast: reading an
    // int32 through a double pointer would take eight bytes where the element has four. Logicals
    // share the one-byte branch with uint8, and characters are 16 bits wide, 'a' reading as 97.
    switch (c.classId) {
      case mxDOUBLE_CLASS:
        first = *static_cast<const double*>(data);
        break;
      case mxSINGLE_CLASS:
        first = *static_cast<const float*>(data);
        break;
      case mxINT32_CLASS:
        first = *static_cast<const std::int32_t*>(data);
        break;
      case mxUINT8_CLASS:
      case mxLOGICAL_CLASS:
        first = *static_cast<const std::uint8_t*>(data);
        break;
      case mxCHAR_CLASS:
        first = *static_cast<const std::uint16_t*>(data);
        break;
      default:
        // A case of a class without a branch above stops here instead of being compared with the
        // initial 0.
        FAIL();
    }
    EXPECT_EQ(first, c.first);
    if (c.complex) {
      // The second imaginary part is read because it is the one that is not zero; the first, 0,
      // would look the same if the imaginary data had never been filled in. The cast to double
      // holds as the only complex case has that class.
      EXPECT_EQ(static_cast<const double*>(mxGetImagData(array.get()))[1], -1.0);
    }
  }
}

// Each setting that no run could resolve, with the key its message names. The
// time resolution of a run from 0 to 10 s is 5.7e-13 s.
TEST_F(ScenarioTest, RefusesSettingsTheRunCannotResolveNamingTheKeyAndTheLimit) {
  folder.Write("close.csv", "time,value\n0,1\n1,2\n1.0000000000001,3\n");
  const std::string block = "block = 'TAVIRON'\n";
  struct Case {
    std::string text;
    const char* key;
    // A square wave switches twice per period, so its half period is what counts: a period of
    // 1e-12 s gives 5e-13 s, below the limit, and a period of 20 s gives instants 10 s apart. A
    // pulse is judged by its width and by the gap after it, as either can be too short alone.
    const char* message;
  };
  // The resolution grows with the size of the times, not with the length of the run: 5.7e-13 s
  // near 10 s and 57 s near 1e15 s, about 5.7e-14 of the time in both. That is why a run of 0.125
  // s is refused when it starts at 1e15.
  const Case cases[] = {
      {"start_time = 1e15\nstop_time = 1000000000000000.125\n", "stop_time",
       "a run from 1000000000000000 to 1000000000000000.1 s lasts 0.125 s, no longer than its time resolution 57 s"},
      {"start_time = -1000000000000000.125\nstop_time = -1e15\n", "start_time", "no longer than its time resolution"},
      {"start_time = -1e308\nstop_time = 1e308\n", "stop_time", "spans more than the largest double"},
      {"[solver]\nmax_step = 1e-20\n", "solver.max_step",
       "1e-20 s is below the time resolution 5.7e-13 s of a run from 0 to 10 s"},
      {"[solver]\nmethod = 'ode4'\nfixed_step = 1e-20\n", "solver.fixed_step", "1e-20 s is below the time resolution"},
      {"[solver]\nfixed_step = 1e-20\n", "solver.fixed_step", "1e-20 s is below the time resolution"},
      {"start_time = 1e6\nstop_time = 1000000.000001\n", "solver.max_step",
       "the default step (stop_time - start_time) / 50 = "},
      {"start_time = 1e6\nstop_time = 1000000.000001\n[solver]\nmethod = 'ode1'\n", "solver.fixed_step",
       "; set solver.fixed_step"},
      {"[inputs.rotor_e_cmd]\ntype = 'square'\namplitude = 1\nperiod = 1e-12\n", "inputs.rotor_e_cmd.period",
       "the half period 5e-13 s is below the time resolution 5.7e-13 s of a run from 0 to 10 s"},
      {"[inputs.rotor_e_cmd]\ntype = 'pulse'\nperiod = 1e-20\nwidth = 1e-21\n", "inputs.rotor_e_cmd.period",
       "1e-20 s is below"},
      {"[inputs.rotor_e_cmd]\ntype = 'pulse'\nperiod = 1\nwidth = 1e-20\n", "inputs.rotor_e_cmd.width",
       "1e-20 s is below"},
      {"[inputs.rotor_e_cmd]\ntype = 'pulse'\nperiod = 1\nwidth = 0.9999999999999999\n", "inputs.rotor_e_cmd.width",
       "the gap after each pulse (period - width), 1.1102230246251565e-16 s is below"},
      {"[inputs.rotor_e_cmd]\ntype = 'pulse'\nperiod = 1\nwidth = 0.5\ndelay = -1e300\n", "inputs.rotor_e_cmd.delay",
       "the instants -1e+300 + k * 1 s cannot be counted exactly over a run from 0 to 10 s"},
      {"[inputs.rotor_e_cmd]\ntype = 'square'\namplitude = 1\nperiod = 20\ndelay = -1e17\n", "inputs.rotor_e_cmd.delay",
       "the instants -1e+17 + k * 10 s cannot be counted exactly"},
      {"[inputs.rotor_e_cmd]\ntype = 'pid'\nmeasure = 'phi_e_deg'\nsetpoint = 1\nsample_time = 1e-20\n",
       "inputs.rotor_e_cmd.sample_time", "1e-20 s is below"},
      {"[inputs.rotor_e_cmd]\ntype = 'table'\nfile = 'close.csv'\n", "inputs.rotor_e_cmd.file",
       "close.csv:4: time 1.0000000000001 is closer to the previous time 1 than the run's time resolution 5.7e-13 s"},
      {"[solver]\nmax_major_steps = 0\n", "solver.max_major_steps", "expected a positive integer, found 0"},
      {"[solver]\nmax_major_steps = 1e9\n", "solver.max_major_steps", "expected an integer, found a float"},
  };
  for (const Case& c : cases) {
    // The block line goes first because TOML gives every key after a table header to that table;
    // start_time and stop_time in the cases likewise stand before any header.
    const std::string error = ParseError(block + c.text);
    EXPECT_TRUE(Contains(error, std::string("key '") + c.key + "': ")) << c.text << "\n" << error;
    EXPECT_TRUE(Contains(error, c.message)) << c.text << "\n" << error;
    // Several of these texts span lines, and the message must still be a single one.
    EXPECT_FALSE(Contains(error, "\n")) << error;
  }

  // Near the limits, but resolvable.
  const char* const accepted[] = {
      "start_time = 1e6\nstop_time = 1000000.000001\n[solver]\nmax_step = 1e-7\n",
      "[solver]\nmax_step = 1e-12\n",
      "[inputs.rotor_e_cmd]\ntype = 'pulse'\nperiod = 1\nwidth = 0.5\ndelay = 1e300\n",  // no edge within the run
      "[inputs.rotor_e_cmd]\ntype = 'square'\namplitude = 1\nperiod = 2e-12\n",
  };
  // The limits behind these: near 1e6 s the resolution is about 5.7e-8 s, so the default step of
  // 1e-6 / 50 = 2e-8 s fails but a max_step of 1e-7 s passes. A square period of 2e-12 s has a
  // half of 1e-12 s, above 5.7e-13 s.
  for (const char* text : accepted) EXPECT_EQ(ParseError(block + text), "accepted") << text;
}

// Outputs written in a scenario stay in its folder, links and ".." followed
// where they lead; outputs given on the command line go where the user says.
TEST_F(ScenarioTest, OutputPathsFromTheScenarioStayInsideItsFolder) {
  // The scenario will lie in this folder, one level below the test's own, so that '..' leads to a
  // place that is outside the scenario's folder yet still removed with the test.
  const std::filesystem::path shared = folder / "shared";
  std::filesystem::create_directories(shared / "out");
  // With an error code the call reports a system without symbolic links instead of throwing, so
  // the test can be skipped there rather than fail.
  std::error_code noLinks;
  // This link leads to the parent. In 'escape/../shared/run.csv' the '..' cancels 'escape' if only
  // the text is looked at, and the path seems to stay inside; following the link first shows that
  // it leaves.
  std::filesystem::create_directory_symlink(folder.path(), shared / "escape", noLinks);
  if (noLinks) GTEST_SKIP() << "no symbolic links here: " << noLinks.message();
  // A relative target is resolved from the link's own folder, so 'inner' leads to shared/out and
  // stays inside: a link as such is no reason to refuse.
  std::filesystem::create_directory_symlink("out", shared / "inner");
  // Writing through a dangling link creates its target.
  std::filesystem::create_symlink(folder / "elsewhere.csv", shared / "dangling.csv");
  const std::string leadsOut =
      "leads out of the scenario's folder; a scenario writes only inside its own folder (a path given with -o may go "
      "anywhere)";
  struct Case {
    std::string output;  // the [output] table
    std::vector<std::string> assignments;
    std::string expected;  // the csv path (the plot's when there is one), or the end of the message
  };
  // An accepted path comes back as written, not tidied: 'out/../run.csv' gives
  // shared/out/../run.csv. The folder 'plots' does not exist, and its path is accepted all the
  // same, so the check must cope with parts that are not there yet.
  const Case cases[] = {
      {"csv = 'run.csv'", {}, "shared/run.csv"},
      {"csv = 'out/run.csv'", {}, "shared/out/run.csv"},
      {"csv = 'out/../run.csv'", {}, "shared/out/../run.csv"},
      {"csv = 'inner/run.csv'", {}, "shared/inner/run.csv"},
      {"plot = 'plots/run.svg'", {}, "shared/plots/run.svg"},
      {"csv = '../run.csv'", {}, "key 'output.csv': '../run.csv' " + leadsOut},
      {"csv = 'out/../../run.csv'", {}, leadsOut},
      {"csv = 'escape/run.csv'", {}, leadsOut},
      {"csv = 'escape/../shared/run.csv'", {}, leadsOut},
      {"csv = 'dangling.csv'", {}, leadsOut},
      {"csv = '/tmp/run.csv'",
       {},
       "key 'output.csv': '/tmp/run.csv' is an absolute path; a scenario writes only inside its own folder (a path "
       "given with -o may go anywhere)"},
      {"plot = '../run.png'",
       {},
       "key 'output.plot': '../run.png' leads out of the scenario's folder; a scenario writes only inside its own "
       "folder (a path given with --plot may go anywhere)"},
      {"csv = '../run.csv'", {"output.csv=../mine.csv"}, "../mine.csv"},
      {"csv = '../run.csv'", {"output={ csv = '/tmp/mine.csv' }"}, "/tmp/mine.csv"},
      {"csv = '../run.csv'", {"output.plot=p.png"}, leadsOut},
      // A table merged into the file's makes only its own keys the user's.
      {"csv = '../run.csv'\nplot = '../run.png'", {"output={ csv = '/tmp/mine.csv' }"},
       "key 'output.plot': '../run.png' leads out of the scenario's folder; a scenario writes only inside its own "
       "folder (a path given with --plot may go anywhere)"},
      {"plot = 'run.png'", {"output={ csv = '/tmp/mine.csv' }"}, "shared/run.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    scenario::ScenarioFile file =
        scenario::ReadScenarioFile(folder.Write("shared/s.toml", "block = 'TAVIRON'\n[output]\n" + c.output + "\n"));
    // Whether a path was the user's is kept for each key. Setting output.csv frees the csv from
    // the check, but setting output.plot leaves the file's own '../run.csv' to be refused.
    for (const std::string& assignment : c.assignments) scenario::ApplyAssignment(file, assignment);
    std::string outcome;
    try {
      const scenario::Scenario scenario = scenario::ParseScenario(file, rig);
      // The plot comes first when there is one. In the last case this shows the file's 'run.png'
      // still placed beside the scenario although the merged table sent the csv elsewhere.
      outcome = (scenario.output.plot ? *scenario.output.plot : scenario.output.csv).string();
    } catch (const scenario::ScenarioError& error) {
      outcome = error.what();
    }
    // Only the end is compared, because a path starts with the temporary folder and a message with
    // the place in the scenario, and both vary between runs.
    EXPECT_TRUE(outcome.ends_with(c.expected)) << outcome;
    // For a path inside the folder the ending is not enough, as a path under some other 'shared'
    // would match too, so the whole path is compared.
    if (c.expected.starts_with("shared/")) {
      EXPECT_EQ(outcome, (folder / c.expected).string());
    }
  }
  // "-" is standard output when the command line gives it; written in a
  // scenario, even one in the working directory, it is a file of that name.
  scenario::ScenarioFile here{"s.toml", toml::parse("block = 'TAVIRON'\n[output]\ncsv = '-'\n"), {}};
  // The file name has no folder part, so its folder counts as the working directory. The './' put
  // before the dash is what keeps the file apart from standard output.
  EXPECT_EQ(scenario::ParseScenario(here, rig).output.csv, std::filesystem::path("./-"));
  // The same text from the command line replaces the file's value and keeps its bare form.
  scenario::ApplyAssignment(here, "output.csv=-");
  EXPECT_EQ(scenario::ParseScenario(here, rig).output.csv, std::filesystem::path("-"));
}

// Loading a module runs its code: a path written in a scenario is loaded only
// from a folder the user trusts, or when the user gives it.
TEST_F(ScenarioTest, ModulePathsLoadOnlyFromTrustedFoldersOrTheCommandLine) {
  // No module is ever written to these folders: a reference is judged by where its path leads, and
  // nothing is loaded in this test.
  const std::filesystem::path shared = folder / "shared";
  const std::filesystem::path modules = folder / "modules";
  std::filesystem::create_directories(shared);
  std::filesystem::create_directories(modules);
  std::error_code noLinks;
  // The link makes a path that looks as if it lay in 'shared' but ends in 'modules', so the two
  // folders can be told apart by which of them has to be listed.
  std::filesystem::create_directory_symlink(modules, shared / "links", noLinks);
  if (noLinks) GTEST_SKIP() << "no symbolic links here: " << noLinks.message();
  struct Case {
    const char* block;
    // The folders passed to ReadBlockReference. The scenario's own folder is not among them unless
    // a case lists it, so even a module right beside the scenario is refused with an empty list.
    std::vector<std::filesystem::path> trusted;
    const char* assignment;  // sets block from the command line, or null
    const char* expected;    // "name", "refused", or the path: from the test's folder, or from "cwd/"
  };
  // A separator or a module suffix makes the text a path: 'TAVIRON' is a name, while './TAVIRON'
  // and 'TAVIRON.so' are paths. 'links/TAVIRON.so' is refused when only 'shared' is listed and
  // accepted with 'modules', and the path returned still goes through the link.
  const Case cases[] = {
      {"TAVIRON", {}, nullptr, "name"},
      {"TAVIRON.so", {}, nullptr, "refused"},
      {"./TAVIRON", {}, nullptr, "refused"},
      {"TAVIRON.so", {shared}, nullptr, "shared/TAVIRON.so"},
      {"../modules/TAVIRON.so", {modules}, nullptr, "shared/../modules/TAVIRON.so"},
      {"../modules/TAVIRON.so", {shared}, nullptr, "refused"},
      {"links/TAVIRON.so", {shared}, nullptr, "refused"},
      {"links/TAVIRON.so", {modules}, nullptr, "shared/links/TAVIRON.so"},
      {"/usr/lib/TAVIRON.so", {shared, modules}, nullptr, "refused"},
      {"TAVIRON.so", {}, "block=lib/TAVIRON.so", "cwd/lib/TAVIRON.so"},
      {"TAVIRON", {}, "block=PELDRASK", "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    scenario::ScenarioFile file =
        scenario::ReadScenarioFile(folder.Write("shared/s.toml", std::string("block = '") + c.block + "'\n"));
    // The assignment must come before the reference is read, since it replaces both the text and
    // its origin. 'block=lib/TAVIRON.so' is then accepted with an empty list of folders.
    if (c.assignment != nullptr) scenario::ApplyAssignment(file, c.assignment);
    const std::string expected = c.expected;
    try {
      const scenario::BlockReference reference = scenario::ReadBlockReference(file, c.trusted);
      EXPECT_EQ(reference.fromCommandLine, c.assignment != nullptr);
      if (expected == "name") {
        EXPECT_FALSE(reference.isPath);
        EXPECT_EQ(reference.name, c.assignment != nullptr ? "PELDRASK" : c.block);
      } else {
        // A case that should have been refused but was accepted also gets here, and fails on the
        // path comparison because no path ends in "refused".
        EXPECT_TRUE(reference.isPath);
        EXPECT_EQ(reference.name, "");
        const bool fromWorkingDirectory = expected.starts_with("cwd/");
        // A path from the file is resolved from the scenario's folder, one from the command line
        // from the working directory. The "cwd/" mark only selects between them, and substr(4)
        // cuts it off.
        const std::filesystem::path base = fromWorkingDirectory ? std::filesystem::current_path() : folder.path();
        EXPECT_EQ(reference.path, base / (fromWorkingDirectory ? expected.substr(4) : expected));
      }
    } catch (const scenario::ScenarioError& error) {
      // A name or path that should have been accepted fails here and shows the error. The checks
      // below require that a refusal names the line and offers both ways to allow the module.
      EXPECT_EQ(expected, "refused") << error.what();
      EXPECT_TRUE(Contains(error.what(), "s.toml:1: key 'block': '")) << error.what();
      EXPECT_TRUE(Contains(error.what(), "--block-path DIR")) << error.what();
      EXPECT_TRUE(Contains(error.what(), "--set block=/")) << error.what();
    }
  }
}

// Keys, values and file names from a scenario appear escaped and cut, and a
// key is named with its table's prefix once.
TEST_F(ScenarioTest, MessagesShowWhatTheyQuoteEscapedAndNameEachKeyOnce) {
  // Longer than the 200 characters a quoted text may show, so the message must hold the first 200
  // and an ellipsis.
  const std::string longType(300, 'a');
  struct Case {
    std::string text;
    std::string message;
  };
  // The doubled backslashes leave the escapes to the TOML parser, so the file is plain text but
  // the decoded key or value holds the real control character, which the message has to escape
  // again. For the sizes, 65536 to the fourth is 2^64, which wraps to 0 in 64 bits and would pass
  // for an empty array; with a further extent of 0 the product really is 0 and is accepted.
  const Case cases[] = {
      {"\"x\\u001b[2Jy\" = 1\n", "key 'x\\x1b[2Jy': unknown key"},
      {"[solver]\n\"a\\nb\" = 1\n", "key 'solver.a\\x0ab': unknown key"},
      {"[inputs.rotor_e_cmd]\ntype = \"chirp\\u0007\"\n", "unknown source type 'chirp\\x07'"},
      {"[inputs.rotor_e_cmd]\ntype = '" + longType + "'\n", "unknown source type '" + longType.substr(0, 200) + "…'"},
      {"[inputs.rotor_e_cmd]\ntype = 'table'\nfile = \"t\\r\\n.csv\"\n", "t\\x0d\\x0a.csv': "},
      {"[solver]\nmethod = \"ode45\\u009b\"\n", "unknown solver 'ode45\\xc2\\x9b'"},
      {"[parameters]\nBlock_A = [1, 'a']\n", "key 'parameters.Block_A': expected numbers, found a string"},
      {"[parameters]\nBlock_A = { value = [1, 'a'] }\n", "key 'parameters.Block_A.value': expected numbers"},
      {"[parameters]\nBlock_A = { value = [1], imag = ['a'] }\n", "key 'parameters.Block_A.imag': expected numbers"},
      {"[parameters]\nBlock_A = { class = \"int\\u001b\", value = [1] }\n", "unknown class 'int\\x1b'"},
      {"[parameters]\nBlock_A = { value = [], size = [65536, 65536, 65536, 65536] }\n",
       "key 'parameters.Block_A.size': the product of the extents is too large to count the elements"},
      {"[parameters]\nBlock_A = { value = [], size = [65536, 65536, 65536, 65536, 0] }\n", "accepted"},
      {"[parameters]\nBlock_A = { class = 'single', value = [1e300] }\n",
       "key 'parameters.Block_A.value': 1e+300 does not fit class single"},
      {"[parameters]\nBlock_A = { class = 'single', value = [-inf] }\n", "accepted"},
      {"[parameters]\nBlock_A = { class = 'int8', value = [nan] }\n", "nan does not fit class int8"},
  };
  for (const Case& c : cases) {
    const std::string error = ParseError("block = 'TAVIRON'\n" + c.text);
    // Acceptance is compared in full and a refusal by its part, because the rest of the message
    // depends on the folder.
    EXPECT_TRUE(c.message == "accepted" ? error == c.message : Contains(error, c.message)) << c.text << "\n" << error;
    // No raw line break, escape or bell may be left in any message, including the parts the
    // expected text does not cover.
    EXPECT_EQ(error.find_first_of("\n\r\x1b\x07"), std::string::npos) << error;
  }
  EXPECT_TRUE(Contains(ErrorOf([] {
                         // An empty ScenarioFile is enough here, since the fault lies in the text
                         // of the assignment: 'a..b' has nothing between its two dots.
                         scenario::ScenarioFile file;
                         scenario::ApplyAssignment(file, "a..b=1");
                       }),
                       "--set 'a..b': empty key part"));
  // The text has no '=', and even this early refusal quotes it escaped.
  EXPECT_TRUE(Contains(ErrorOf([] {
                         scenario::ScenarioFile file;
                         scenario::ApplyAssignment(file, "\x1b[2J");
                       }),
                       "--set '\\x1b[2J': expected KEY=VALUE"));
}

TEST_F(ScenarioTest, NonFiniteParametersPassWithOneWarningEach) {
  // The three values cover the places to look: a scalar, a list and an imaginary part. The finite
  // phi_e_init shows that ordinary values stay silent.
  const scenario::Scenario scenario = scenario::ParseScenario(Read(R"(
    block = "TAVIRON"
    [parameters]
    Block_A = nan
    Block_E = [1, inf, nan]
    phi_a_init = { value = [1], imag = [-inf] }
    phi_e_init = 2
  )"),
                                                              rig);
  EXPECT_TRUE(std::isnan(scenario.parameters[0].real[0])) << "the block judges it";
  // One warning per parameter, not per element: Block_E holds both an infinity and a NaN but is
  // reported once, for Inf. A scalar 'is' NaN while an array 'holds' its value, and the order is
  // the description's.
  EXPECT_EQ(scenario.warnings, (std::vector<std::string>{
                                   "parameter 'Block_A' is NaN; the block decides whether it accepts it",
                                   "parameter 'Block_E' holds Inf; the block decides whether it accepts it",
                                   "parameter 'phi_a_init' holds -Inf; the block decides whether it accepts it",
                               }));
}

TEST_F(ScenarioTest, AScenarioMustBeARegularFile) {
  // The folder bears a scenario's name, so only a look at what the path leads to can tell; the
  // suffix says nothing.
  std::filesystem::create_directory(folder / "run.toml");
  const std::string error = ErrorOf([&] { scenario::ReadScenarioFile(folder / "run.toml"); });
  EXPECT_TRUE(error.ends_with("run.toml' is a folder, not a file")) << error;
}

}  // namespace

// Every kind of the source table, with the least a scenario must give it: each
// reads, refuses a key it does not know, and lists itself in the message for an
// unknown type. A kind added to the table without a case here fails.
TEST_F(ScenarioTest, EverySourceKindReadsItsKeysAndRefusesOthers) {
  // The table kind loads its file while parsing, so the file has to be there before the loop
  // reaches that kind.
  folder.Write("table.csv", "time,value\n0,1\n1,2\n");
  // Only the keys a kind cannot do without. A network input needs none, so its text is empty.
  const std::map<std::string_view, std::string> minimal = {
      {"constant", "value = 1"},
      {"step", "time = 1\nfinal = 2"},
      {"pulse", "period = 1\nwidth = 0.5"},
      {"square", "period = 1\namplitude = 1"},
      {"sine", "amplitude = 1\nomega = 1"},
      {"ramp", "slope = 1"},
      {"table", "file = 'table.csv'"},
      {"pid", "measure = 'phi_e_deg'\nsetpoint = 1\nsample_time = 0.1"},
      {"network", ""},
  };
  // No block is named in this test: ParseScenario takes the description it is handed and does not
  // ask for the key, as the accepted sources below show too.
  const std::string unknown = ParseError("[inputs.rotor_e_cmd]\ntype = 'chirp'\n");
  // The loop runs over the program's table, not over the map above, which is how a new kind
  // without a case comes to light.
  for (const scenario::SourceKind& kind : scenario::SourceKinds()) {
    const auto keys = minimal.find(kind.name);
    ASSERT_NE(keys, minimal.end()) << "no case for the source kind '" << kind.name << "'";
    const std::string source = "[inputs.rotor_e_cmd]\ntype = '" + std::string(kind.name) + "'\n" + keys->second + "\n";
    EXPECT_EQ(ParseError(source), "accepted") << kind.name;
    // The text was accepted just above, so the added key can be the only cause of a refusal.
    EXPECT_TRUE(Contains(ParseError(source + "bogus = 1\n"), "inputs.rotor_e_cmd.bogus")) << kind.name;
    EXPECT_TRUE(Contains(unknown, std::string(kind.name))) << kind.name;
  }
  // The opposite check to the loop: a case whose kind has left the table would otherwise go
  // unnoticed.
  EXPECT_EQ(minimal.size(), scenario::SourceKinds().size());
}

// An input taken from the network: its settings, the rig's rate it takes, and what [rig] refuses.
TEST_F(ScenarioTest, NetworkInputsTakeTheRigsRate) {
  // The rate is written once, under [rig], and parsing copies it into each network input, so both
  // inputs must report 0.02 although neither table mentions it.
  const scenario::Scenario scenario = scenario::ParseScenario(Read(R"(
    block = "TAVIRON"
    [rig]
    sample_time = 0.02
    watchdog = 0.3
    [inputs.rotor_e_cmd]
    type = "network"
    initial = 1.5
    safe = 0
    non_finite = "pass"
    [inputs.rotor_a_cmd]
    type = "network"
  )"),
                                                               rig);
  EXPECT_EQ(scenario.rig.sampleTime, 0.02);
  EXPECT_EQ(scenario.rig.watchdog, 0.3);
  const auto& e = std::get<scenario::NetworkSettings>(scenario.inputs[0]);
  EXPECT_EQ(e.initial, 1.5);
  // A value of 0 that was set, which must stay distinct from the missing value of the other input.
  EXPECT_EQ(e.safe, 0.0);
  EXPECT_EQ(e.nonFinite, scenario::NonFiniteCommands::kPass);
  EXPECT_EQ(e.sampleTime, 0.02);
  const auto& a = std::get<scenario::NetworkSettings>(scenario.inputs[1]);
  EXPECT_EQ(a.safe, std::nullopt);  // held
  // Refusing is the default; letting non-finite commands through has to be asked for, as the first
  // input does.
  EXPECT_EQ(a.nonFinite, scenario::NonFiniteCommands::kRefuse);
  EXPECT_EQ(a.sampleTime, 0.02);

  // The watchdog must be strictly longer than the sample time, so 0.1 against 0.1 is refused. The
  // [rig] cases name no network input, which shows that the table is checked even when nothing
  // uses it.
  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {"[inputs.rotor_e_cmd]\ntype = 'network'\nnon_finite = 'clamp'\n",
       "key 'inputs.rotor_e_cmd.non_finite': unknown choice 'clamp' (known: refuse, pass)"},
      {"[inputs.rotor_e_cmd]\ntype = 'network'\nsafe = nan\n", "key 'inputs.rotor_e_cmd.safe': expected a finite"},
      {"[rig]\nsample_time = 0\n", "key 'rig.sample_time': expected a positive number"},
      {"[rig]\nsample_time = 0.1\nwatchdog = 0.1\n",
       "key 'rig.watchdog': 0.1 s is not longer than the sample time 0.1 s"},
      {"[rig]\nsample_time = 1e-20\n", "key 'rig.sample_time': 1e-20 s is below the time resolution"},
      {"[rig]\nrate = 10\n", "key 'rig.rate': unknown key"},
  };
  for (const auto& c : refused) {
    const std::string error = ParseError(std::string("block = 'TAVIRON'\n") + c.text);
    EXPECT_TRUE(Contains(error, c.message)) << c.text << "\n" << error;
  }
}
