// plantsim linearize: the printed point, matrices and reports of the shipped examples, the points
// given by name, the errors of a malformed request, and what the description files give the engine.
#include "cli/linearize_command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "host/block_instance.h"
#include "scenario/block_description.h"
#include "scenario/block_loading.h"
#include "scenario/scenario_error.h"
#include "tests/cli/temp_folder.h"

namespace {

// Runs the linearization in process and checks the text it writes, the errors it throws and the
// options that block descriptions yield. The first four tests fill a request for one shared
// scenario and hand it to Linearize, which returns the whole report as a string. LineStarting and
// Entry then pick single lines or matrix entries out of that string, so the checks depend on exact
// labels and column order. The last two tests bypass the command and call the description
// functions directly.
const std::filesystem::path kPidExample = std::filesystem::path(PLANTSIM_SOURCE_DIR) / "examples" /
                                          "twin_rotor_pid_elevation.toml";

// Errors are not caught here, so a test sees the exception itself rather than a message in the
// text.
std::string Linearize(cli::LinearizeRequest request) {
  std::ostringstream out;
  cli::LinearizeScenario(request, out, nullptr);
  return out.str();
}

// The line of `text` that starts with `start`; empty when none does.
std::string LineStarting(const std::string& text, const std::string& start) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Searching backwards from position 0 can match only at position 0, which makes this a prefix
    // test.
    if (line.rfind(start, 0) == 0) return line;
  }
  return "";
}

// Entry `column` (from 0) of the matrix row named `row` in the block after `title`.
double Entry(const std::string& text, const std::string& title, const std::string& row, int column) {
  // The search for the row begins at the title, because the same row name can occur in several
  // blocks. A title that is absent makes substr throw std::out_of_range.
  const std::string rest = text.substr(text.find(title));
  // The added space keeps phi_e from matching the row of phi_e_rate.
  std::istringstream fields(LineStarting(rest, row + " "));
  std::string name;
  fields >> name;
  double value = 0.0;
  // Reads column + 1 numbers and keeps the last; column 2 takes three reads. If the row was not
  // found, no read succeeds and the result stays 0.0.
  for (int i = 0; i <= column; ++i) fields >> value;
  return value;
}

TEST(LinearizeCommand, PrintsThePointTheMatricesAndTheReportsWithTheDescriptionsNames) {
  // The PID example starts at the lower stop with its rotors at rest.
  cli::LinearizeRequest request;
  request.scenario = kPidExample;
  const std::string text = Linearize(request);
  EXPECT_EQ(text.rfind("TAVIRON linearized at t = 0\n\noperating point (after its major step)\n", 0), 0u) << text;
  // The space after phi_e excludes phi_e_rate. The lower stop, -0.78539816 rad, is -45 degrees.
  EXPECT_EQ(LineStarting(text, "  state   phi_e "),
            "  state   phi_e              -0.78539816  rad    d/dt 0");
  EXPECT_EQ(LineStarting(text, "A: "), "A: d(dx/dt)/dx, rows by derivative, columns by state");
  // The names are right-aligned over their columns. The 15 leading spaces are the 13 characters of
  // the longest row name, such as rotor_a_angle, plus the gap of two.
  EXPECT_EQ(LineStarting(text, "               phi_e"),
            "               phi_e  phi_a  rotor_e_lag  rotor_a_lag"
            "  rotor_a_angle  rotor_e_angle  phi_e_rate  phi_a_rate");
  EXPECT_EQ(LineStarting(text, "rotor_e_lag "),
            "rotor_e_lag        0      0   -6.6666667            0"
            "              0              0           0           0");
  // Column 3, counted from 0, is rotor_a_lag in the state order checked above.
  EXPECT_EQ(Entry(text, "C: ", "rotor_a_speed", 3), 1620.0);
  const char* const reports[] = {
      "inputs that move nothing here (their columns of B and D are 0): rotor_e_cmd, rotor_a_cmd",
      "held states: their rows and columns are 0, the model holds them as the block does",
      "  phi_e: disabled by the block; set back by a major step when lowered",
      "  phi_e_rate: set back by a major step when raised and when lowered",
      "  torque_e: outside its band (region -1)",
  };
  // The added newline requires each report to end where its text ends, so one more name in a list
  // fails the check.
  for (const char* report : reports) EXPECT_NE(text.find(std::string(report) + "\n"), std::string::npos) << report;
}

TEST(LinearizeCommand, APointGivenByNameInsideTheDeadZoneAndItsOuterSlope) {
  // At rest at 10 degrees, the thrust balancing the weight within the elevation's dead zone.
  cli::LinearizeRequest request;
  request.scenario = kPidExample;
  // The lag's own entry in A is -6.6666667, so a lag of 0.9 contributes -6 to its rate. The
  // command of 6 cancels that, which keeps the rotor at rest.
  request.states = {"phi_e=0.17453292519943295", "rotor_e_lag=0.9"};
  request.inputs = {"rotor_e_cmd=6"};
  const std::string exact = Linearize(request);
  EXPECT_NE(exact.find("  torque_e: inside its band (region 0): nothing passes it, so no path leads through it here; "
                       "--outer-slope takes its outer slope\n"),
            std::string::npos)
      << exact;
  // Column 2 is rotor_e_lag. Its effect on phi_e_rate has to pass through torque_e, and inside the
  // band that path is cut, so the entry is exactly 0.
  EXPECT_EQ(Entry(exact, "A: ", "phi_e_rate", 2), 0.0);
  EXPECT_EQ(LineStarting(exact, "  input   rotor_e_cmd"), "  input   rotor_e_cmd                  6");

  // The same request is used again with only this option changed, so the different entry below
  // comes from the option alone.
  request.outerSlope = true;
  const std::string outer = Linearize(request);
  EXPECT_NE(outer.find("  torque_e: inside its band (region 0), taken on its outer slope\n"), std::string::npos);
  // The bracket is the slope of 0.0004 w + 6e-07 w² at w = 450, which is 500 times the lag of 0.9.
  // The product is 900 * 0.00094 = 0.846. The tolerance allows for the rounding of the printed
  // number.
  EXPECT_NEAR(Entry(outer, "A: ", "phi_e_rate", 2), 1.7999999999999998 * 500.0 * (0.0004 + 2.0 * 6e-07 * 450.0), 1e-7);
}

TEST(LinearizeCommand, AtATimeThePointIsWhereTheScenarioGot) {
  cli::LinearizeRequest request;
  request.scenario = kPidExample;
  request.at = 15.0;
  const std::string text = Linearize(request);
  EXPECT_EQ(text.rfind("TAVIRON linearized at t = 15\n", 0), 0u);
  std::istringstream line(LineStarting(text, "  output  phi_e_deg"));
  std::string kind, name;
  double degrees = 0.0;
  // The line reads as kind, name, value. If it is missing, degrees stays 0 and the check below
  // fails.
  line >> kind >> name >> degrees;
  EXPECT_NEAR(degrees, 10.0, 0.2);  // the controller holds the elevation near its set point
}

TEST(LinearizeCommand, AMalformedRequestNamesWhatIsWrong) {
  struct Case {
    // A lambda without captures converts to this plain function pointer, so a case's change cannot
    // carry state of its own.
    void (*change)(cli::LinearizeRequest&);
    const char* says;
  };
  const Case cases[] = {
      {[](cli::LinearizeRequest& r) { r.states = {"phi_x=1"}; },
       "key '--state phi_x=1': the block has no state 'phi_x'; its states are phi_e, phi_a,"},
      {[](cli::LinearizeRequest& r) { r.inputs = {"rotor_e_cmd=fast"}; },
       "key '--input rotor_e_cmd=fast': expected a finite number after '='"},
      {[](cli::LinearizeRequest& r) { r.states = {"phi_e"}; }, "key '--state phi_e': expected NAME=VALUE"},
      {[](cli::LinearizeRequest& r) { r.at = 20.5; }, "key '--at': 20.5 lies outside the scenario's run, 0 to 20 s"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh request, so an earlier mistake cannot cause a later case's
    // error.
    cli::LinearizeRequest request;
    request.scenario = kPidExample;
    c.change(request);
    try {
      Linearize(request);
      // Reached only when nothing was thrown. An exception of another type is not caught below and
      // fails the test through the framework.
      ADD_FAILURE() << "accepted: " << c.says;
    } catch (const scenario::ScenarioError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
}

TEST(LinearizeCommand, TheDescriptionsGiveScalesRangesAndDeadZonesByDWorkName) {
  const scenario::LoadedBlock rig = scenario::LoadBlockByName("TAVIRON", {});
  host::BlockInstance registered(rig.library);
  std::vector<host::MxHandle> parameters;
  // The values do not matter here, since the test reads only what the block registers and takes no
  // step.
  for (int i = 0; i < 4; ++i) parameters.push_back(host::MxHandle(mxCreateDoubleScalar(0.0)));
  registered.SetParameters(std::move(parameters));
  // The layout below is read from this registration, so the test stops if it reports an error.
  ASSERT_EQ(registered.InitializeSizes(), nullptr);
  const sim::BlockLayout layout = sim::Describe(registered);
  const sim::LinearizationOptions options = scenario::LinearizationOptionsOf(*rig.description, layout, true);
  // The size is asserted because the checks below index both elements.
  ASSERT_EQ(options.deadZones.size(), 2u);
  EXPECT_EQ(options.deadZones[0].name, "torque_a");
  EXPECT_EQ(options.deadZones[0].dwork, 7);
  EXPECT_EQ(options.deadZones[1].name, "torque_e");
  EXPECT_EQ(options.deadZones[1].dwork, 10);
  EXPECT_EQ(options.deadZones[1].outer, 1);
  EXPECT_TRUE(options.outerSlope);
  const std::vector<sim::Range> ranges = scenario::InputRangesOf(*rig.description);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].lower, 0.0);
  EXPECT_EQ(ranges[0].upper, 9.5);
  EXPECT_EQ(ranges[1].lower, -9.5);

  const scenario::LoadedBlock arm = scenario::LoadBlockByName("PELDRASK", {});
  // An empty layout is enough here, because the scales come from the description.
  const sim::LinearizationOptions armOptions = scenario::LinearizationOptionsOf(*arm.description, {}, false);
  EXPECT_EQ(armOptions.stateScales, (std::vector<double>{1.0, 1.0, 0.005, 0.0025}));

  // A zone whose DWork the block does not register, or one that holds no integer.
  for (const char* region : {"DWORK99", "DWORK0"}) {
    // Each region is put into a new copy, so the loaded description stays intact and the region is
    // the only thing that can cause the throw.
    scenario::BlockDescription broken = *rig.description;
    broken.deadZones[0].region = region;
    EXPECT_THROW(scenario::LinearizationOptionsOf(broken, layout, false), std::runtime_error) << region;
  }
}

TEST(LinearizeCommand, AMalformedRangeOrDeadZoneInADescriptionIsNamedWithLineAndKey) {
  cli_testing::TempFolder folder;
  const std::pair<const char*, const char*> cases[] = {
      {"block = 'X'\n[[inputs]]\nname = 'u'\nrange = [2, 1]\n",
       ":4: key 'inputs[0].range': expected [lower, upper], two finite numbers, lower first"},
      {"block = 'X'\n[[states]]\nname = 'x'\nscale = 0\n", ":4: key 'states[0].scale': expected a positive number"},
      {"block = 'X'\n[[dead_zones]]\nname = 'z'\nregion = 'DWORK1'\ninside = 0\n",
       ":2: key 'dead_zones[0].outer': missing (the region of the outer slope)"},
  };
  for (const auto& [text, message] : cases) {
    const auto file = folder.Write("X.toml", text);
    try {
      scenario::ReadBlockDescription(file);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const scenario::ScenarioError& error) {
      // The path must be directly followed by the line number and key, which ties the error to the
      // file just written.
      EXPECT_NE(std::string(error.what()).find(file.string() + message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
