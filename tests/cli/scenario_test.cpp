// Scenario files read against the twin rotor's description, command-line overrides, parameter arrays.
#include "cli/scenario.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "cli/block_description.h"
#include "tests/cli/temp_folder.h"

namespace {

// Checks how scenario text turns into settings and parameter arrays. A test writes TOML into the
// fixture's temporary folder through `Read`, then parses the result against `rig`, which supplies
// the parameters, inputs and ports the text refers to. Overrides go in between, because
// `ApplyAssignment` edits the `ScenarioFile` that `ParseScenario` later reads. The array test goes
// one step further and passes a parsed parameter to `BuildParameterArray`. GoogleTest builds a new
// fixture for each test, so tests share no files.
class ScenarioTest : public ::testing::Test {
 protected:
  // The fixed file name matters: the default CSV name is derived from it, and a later call in the
  // same test replaces the earlier text.
  cli::ScenarioFile Read(const std::string& text) {
    return cli::ReadScenarioFile(folder.Write("scenario.toml", text));
  }

  cli_testing::TempFolder folder;
  // The tests index parameters and inputs by their order in this description: `Block_A` is
  // parameter 0 and `phi_e_init` parameter 3, `rotor_e_cmd` is input 0 and `rotor_a_cmd` input 1.
  // Reordering them there breaks the indexes here.
  const cli::BlockDescription rig =
      cli::ReadBlockDescription(std::filesystem::path(PLANTSIM_SOURCE_DIR) / "twin_rotor" / "TAVIRON.toml");
};

TEST_F(ScenarioTest, ReadsEveryPartOfAFullScenario) {
  // Has to exist before `ParseScenario`, which loads the table. The rows `0,1` and `2,3` are time
  // and value, so the values expected below are 1 and 3.
  folder.Write("commands.csv", "time,u\n0,1\n2,3\n");
  const cli::ScenarioFile file = Read(R"(
    block = "TAVIRON"
    title = "full"
    start_time = 1
    stop_time = 5.5
    [solver]
    method = "bdf"
    rel_tol = 1e-4
    abs_tol = 1e-8
    max_step = 0.05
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
    states = true
  )");
  EXPECT_EQ(cli::ReadBlockReference(file), "TAVIRON");
  const cli::Scenario scenario = cli::ParseScenario(file, rig);
  EXPECT_EQ(scenario.title, "full");
  EXPECT_EQ(scenario.startTime, 1.0);
  EXPECT_EQ(scenario.stopTime, 5.5);
  EXPECT_EQ(scenario.solver.kind, sim::SolverKind::kBdf);
  EXPECT_EQ(scenario.solver.relativeTolerance, 1e-4);
  EXPECT_EQ(scenario.solver.absoluteTolerance, 1e-8);
  EXPECT_EQ(scenario.solver.maxStep, 0.05);

  // The text sets two parameters, yet all four of the description come back, the others with
  // defaults. ASSERT stops the test here, so the indexing below can't run past the end.
  ASSERT_EQ(scenario.parameters.size(), 4U);
  EXPECT_EQ(scenario.parameters[0].real, std::vector<double>{0.0});  // Block_A: the description's default
  EXPECT_EQ(scenario.parameters[1].real, std::vector<double>{1.0});
  EXPECT_EQ(scenario.parameters[2].classId, mxINT32_CLASS);

  ASSERT_EQ(scenario.inputs.size(), 2U);
  // `std::get` throws if the input holds another alternative, so this also checks that `type`
  // picked the right settings.
  const auto& table = std::get<cli::TableSettings>(scenario.inputs[0]);
  EXPECT_EQ(table.interpolation, cli::Interpolation::kLinear);
  EXPECT_EQ(*table.values, (std::vector<double>{1.0, 3.0}));  // found beside the scenario, not in the working directory
  const auto& pid = std::get<cli::PidSettings>(scenario.inputs[1]);
  // The output named by `measure` has been resolved to a port number.
  EXPECT_EQ(pid.measurePort, 3);
  EXPECT_EQ(pid.kp, 2.0);
  EXPECT_EQ(pid.max, 9.5);

  EXPECT_EQ(scenario.output.csv, "out/full.csv");
  EXPECT_EQ(scenario.output.plot, std::filesystem::path("out/full.svg"));
  EXPECT_TRUE(scenario.output.states);
}

TEST_F(ScenarioTest, DefaultsLeaveInputsAtZeroAndNameTheCsvAfterTheScenario) {
  const cli::Scenario scenario = cli::ParseScenario(Read("block = 'TAVIRON'\n"), rig);
  EXPECT_EQ(scenario.startTime, 0.0);
  EXPECT_EQ(scenario.stopTime, 10.0);
  EXPECT_EQ(scenario.solver.kind, sim::SolverKind::kOde45);
  for (const auto& input : scenario.inputs) EXPECT_EQ(std::get<cli::ConstantSettings>(input).value, 0.0);
  // Taken from `scenario.toml`, the name `Read` writes, with the extension changed.
  EXPECT_EQ(scenario.output.csv, "scenario.csv");
  EXPECT_FALSE(scenario.output.plot.has_value());
}

TEST_F(ScenarioTest, AssignmentsOverrideTheFileAndCreateWhatIsMissing) {
  cli::ScenarioFile file = Read(R"(
    block = "TAVIRON"
    [solver]
    rel_tol = 1e-3
    [inputs.rotor_e_cmd]
    type = "step"
    time = 1
    final = 4
  )");
  // The right-hand side is read as a TOML value, so this replaces 1e-3 with a number, not a
  // string.
  cli::ApplyAssignment(file, "solver.rel_tol=1e-5");
  cli::ApplyAssignment(file, "solver.method=ode23");  // a bare word is a string
  cli::ApplyAssignment(file, "inputs.rotor_e_cmd.final=6.5");
  // The text has no `[parameters]` table, so the assignment has to create it; the same goes for
  // `output` below.
  cli::ApplyAssignment(file, "parameters.phi_e_init={ class = \"single\", value = 2 }");
  cli::ApplyAssignment(file, "output.csv=results/run=2.csv");  // only the first '=' splits
  const cli::Scenario scenario = cli::ParseScenario(file, rig);
  EXPECT_EQ(scenario.solver.relativeTolerance, 1e-5);
  EXPECT_EQ(scenario.solver.kind, sim::SolverKind::kOde23);
  EXPECT_EQ(std::get<cli::StepSettings>(scenario.inputs[0]).final, 6.5);
  EXPECT_EQ(scenario.parameters[3].classId, mxSINGLE_CLASS);
  EXPECT_EQ(scenario.output.csv, "results/run=2.csv");

  // Without an '=' there is no value to assign.
  EXPECT_THROW(cli::ApplyAssignment(file, "solver.rel_tol"), cli::ScenarioError);
  EXPECT_THROW(cli::ApplyAssignment(file, "block.name=x"), cli::ScenarioError);  // block is a string, not a table
}

TEST_F(ScenarioTest, ModulePathsAreFoundBesideTheScenario) {
  const cli::ScenarioFile file = Read("block = 'modules/TAVIRON.so'\n");
  EXPECT_EQ(cli::ReadBlockReference(file), (folder.path() / "modules/TAVIRON.so").string());
}

// Each parameter form, built into an array and read back through the array library.
TEST_F(ScenarioTest, ParametersBecomeArraysOfTheirClassSizeAndData) {
  struct Case {
    // TOML source pasted after `Block_A = `, so strings need their own quotes.
    const char* value;
    mxClassID classId;
    std::vector<int> dims;
    bool complex;
    double first;  // the first element as a double (0 for an empty array)
  };
  // Without a `size`, a list becomes a row: `[1, 2]` is 1x2. Plain integers become doubles, and
  // text becomes one char element per letter, with 97 the code of 'a'.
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
    const cli::Scenario scenario =
        cli::ParseScenario(Read(std::string("block = 'TAVIRON'\n[parameters]\nBlock_A = ") + c.value + "\n"), rig);
    const host::MxHandle array = cli::BuildParameterArray(scenario.parameters[0]);
    ASSERT_TRUE(array);
    EXPECT_EQ(mxGetClassID(array.get()), c.classId);
    // The dimension count gives the end of the range, so `size = [1, 1, 2]` is compared as three
    // entries.
    const int* dims = mxGetDimensions_700(array.get());
    EXPECT_EQ(std::vector<int>(dims, dims + mxGetNumberOfDimensions_700(array.get())), c.dims);
    EXPECT_EQ(mxIsComplex(array.get()), c.complex);
    // An empty array has no first element to read.
    if (mxGetNumberOfElements(array.get()) == 0) continue;
    double first = 0.0;
    const void* data = mxGetData(array.get());
    // The cast has to match the stored element type, or the bytes would be misread. A row with a
    // new class needs its own case here, since the default fails the test.
    switch (c.classId) {
      case mxDOUBLE_CLASS: first = *static_cast<const double*>(data); break;
      case mxSINGLE_CLASS: first = *static_cast<const float*>(data); break;
      case mxINT32_CLASS: first = *static_cast<const std::int32_t*>(data); break;
      case mxUINT8_CLASS:
      case mxLOGICAL_CLASS: first = *static_cast<const std::uint8_t*>(data); break;
      case mxCHAR_CLASS: first = *static_cast<const std::uint16_t*>(data); break;
      default: FAIL();
    }
    // Exact comparison works because the values used, 0.5 as a float included, have exact binary
    // forms.
    EXPECT_EQ(first, c.first);
    // Fits the one complex row, whose `imag = [0, -1]` puts -1 at index 1. Another complex row
    // would need double data and the same second element.
    if (c.complex) {
      EXPECT_EQ(static_cast<const double*>(mxGetImagData(array.get()))[1], -1.0);
    }
  }
}

}  // namespace
