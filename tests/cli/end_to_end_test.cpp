// The plantsim command run as a user runs it: shipped examples, malformed scenarios, a failed run's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

#include "tests/cli/plantsim_process.h"
#include "tests/support/scoped_environment.h"

namespace {

using cli_testing::Outcome;
using cli_testing::Plantsim;
using cli_testing::ReadText;
using cli_testing::TempFolder;
using testing_support::ScopedEnvironment;

// Runs the plantsim command on shipped examples and on scenarios written by the tests, then checks
// its exit status, its messages and the files or standard output it produced. ReadCsv turns a
// result into a Csv, whose Values picks one column from a given time on, so tests can compare
// physical behaviour as plain number lists. RunWritten serves the tests that loop over scenario
// texts, reusing one scenario name in the folder. Where bytes matter more than numbers, tests
// compare the raw text from ReadText instead. Exit status 1 stands for a run that fails or cannot
// go ahead, 2 for a scenario or command line that is refused.
const std::filesystem::path kExamples = std::filesystem::path(PLANTSIM_SOURCE_DIR) / "examples";

// A parsed result file. The header is kept whole for exact comparison as well as split into names,
// and the cells of a row stand in the order of names. ReadCsv rejects rows of another width, so an
// index from Column fits all rows it returns.
struct Csv {
  std::string header;
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;

  std::size_t Column(const std::string& name) const {
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end()) throw std::runtime_error("no column " + name);
    return static_cast<std::size_t>(at - names.begin());
  }
  // The column's values from time `from` on.
  std::vector<double> Values(const std::string& name, double from = -1e300) const {
    std::vector<double> values;
    for (const auto& row : rows) {
      // The first column is taken to be the time. The default bound lets any ordinary time
      // through, and the result is empty when no row is late enough, so callers that use front()
      // or Min need a time the run reaches.
      if (row[0] >= from) values.push_back(row[Column(name)]);
    }
    return values;
  }
};

Csv ReadCsv(const std::filesystem::path& file) {
  Csv csv;
  std::istringstream text(ReadText(file));
  // Taking the header first leaves the stream at the first data row for the loop below.
  std::getline(text, csv.header);
  std::istringstream header(csv.header);
  for (std::string name; std::getline(header, name, ',');) csv.names.push_back(name);
  for (std::string line; std::getline(text, line);) {
    std::vector<double> row;
    std::istringstream fields(line);
    // strtod turns text that is not a number into 0 without complaint. An empty field after a
    // trailing comma is not produced by getline, so such a line comes out one field short.
    for (std::string field; std::getline(fields, field, ',');) row.push_back(std::strtod(field.c_str(), nullptr));
    // Rows that are too long are rejected here too; without this check, Values could index past
    // the end of a row.
    if (row.size() != csv.names.size()) throw std::runtime_error("a short row: " + line);
    csv.rows.push_back(std::move(row));
  }
  return csv;
}

// `plantsim run` of the scenario `text`, written into `folder`, its CSV to `csv` there, with `options`.
constexpr const char* kWrittenScenario = "scenario.toml";
// The scenario goes to the same name at each call and the options come last on the command line.
// Callers looping over cases can therefore share one folder.
Outcome RunWritten(const TempFolder& folder, const std::string& text, const std::string& csv,
                   const std::vector<std::string>& options) {
  const std::filesystem::path scenario = folder.Write(kWrittenScenario, text);
  std::vector<std::string> arguments{"run", scenario.string(), "-o", (folder / csv).string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return Plantsim(folder, arguments);
}

// Max and Min dereference the iterator they find, so the vector must not be empty.
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// At a major step the rig clamps its angle state to the stop, so the logged
// elevation never passes ±45 degrees (57.29577951308232 × 0.7853981633974483
// is 45 exactly); the azimuth's stop is one unit in the last place below 120.
TEST(Examples, TwinRotorOpenLoopLiftsOffTheLowerStopIntoTheUpperOne) {
  TempFolder folder;
  // With the CSV going to a file, the --stats report appears on standard output, where the two
  // searches below look for it.
  const Outcome run = Plantsim(folder, {"run", (kExamples / "twin_rotor_open_loop.toml").string(), "-o",
                                        (folder / "run.csv").string(), "--states", "--stats"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("major steps"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("real-time factor"), std::string::npos) << run.out;

  const Csv csv = ReadCsv(folder / "run.csv");
  EXPECT_EQ(csv.header,
            "time,phi_e_deg,phi_a_deg,rotor_e_speed,rotor_a_speed,rotor_e_cmd,rotor_a_cmd,"
            "phi_e,phi_a,rotor_e_lag,rotor_a_lag,rotor_a_angle,rotor_e_angle,phi_e_rate,phi_a_rate");
  // This has to be an assertion that stops the test, because front() and back() below need rows.
  ASSERT_GT(csv.rows.size(), 100U);
  EXPECT_EQ(csv.rows.front()[0], 0.0);
  EXPECT_EQ(csv.rows.back()[0], 20.0);
  for (std::size_t i = 1; i < csv.rows.size(); ++i) ASSERT_GT(csv.rows[i][0], csv.rows[i - 1][0]) << "row " << i;

  const std::vector<double> elevation = csv.Values("phi_e_deg");
  EXPECT_EQ(elevation.front(), -45.0);
  EXPECT_LE(Max(elevation), 45.0);
  EXPECT_GE(Min(elevation), -45.0);
  // The expected vector takes its length from the values themselves, so every elevation from 15 s
  // on has to be exactly 45. An empty selection would pass, but the check that the last row is at
  // 20 s rules that out.
  EXPECT_EQ(csv.Values("phi_e_deg", 15.0), std::vector<double>(csv.Values("phi_e_deg", 15.0).size(), 45.0))
      << "the elevation is not held at its upper stop";
  EXPECT_LE(Max(csv.Values("phi_a_deg")), 120.0);
  EXPECT_GE(Min(csv.Values("phi_a_deg")), -120.0);
}

TEST(Examples, TwinRotorPidHoldsTheElevationAtItsSetPoint) {
  TempFolder folder;
  const Outcome run =
      Plantsim(folder, {"run", (kExamples / "twin_rotor_pid_elevation.toml").string(), "-o", (folder / "pid.csv").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Csv csv = ReadCsv(folder / "pid.csv");
  EXPECT_EQ(csv.header, "time,phi_e_deg,phi_a_deg,rotor_e_speed,rotor_a_speed,rotor_e_cmd,rotor_a_cmd");
  // The logged command is what the block read: the PID's initial 0 until its
  // first command takes effect at the second hit (20 ms), then a new value at
  // hits only, within the limits, held between them.
  const std::size_t command = csv.Column("rotor_e_cmd");
  // Starts at the second row because each row is compared with the one before it.
  for (std::size_t i = 1; i < csv.rows.size(); ++i) {
    const double t = csv.rows[i][0];
    const double value = csv.rows[i][command];
    // Written as two comparisons that must both hold, so a NaN command fails as well.
    ASSERT_TRUE(value >= 0.0 && value <= 9.5) << "t = " << t;
    if (t < 0.02) {
      ASSERT_EQ(value, 0.0) << "t = " << t;
    }
    // Multiples of 0.02 are not exact in binary, so the quotient is compared with the nearest
    // whole number within 1e-9. At t = 0.05 the quotient is 2.5, half a period away from a hit,
    // and the value must equal the previous row's.
    const bool hit = std::fabs(t / 0.02 - std::round(t / 0.02)) < 1e-9;
    if (!hit) {
      ASSERT_EQ(value, csv.rows[i - 1][command]) << "the command changed between hits at t = " << t;
    }
  }
  // A command stuck at 0 would satisfy the whole loop above; this check excludes it.
  EXPECT_NE(csv.Values("rotor_e_cmd", 0.02).front(), 0.0);
  const std::vector<double> settled = csv.Values("phi_e_deg", 12.0);
  ASSERT_FALSE(settled.empty());
  // Bounding both the minimum and the maximum keeps the whole stretch from 12 s on within half a
  // degree of the set point, not just its average or its end.
  EXPECT_NEAR(Min(settled), 10.0, 0.5);
  EXPECT_NEAR(Max(settled), 10.0, 0.5);
  EXPECT_LE(Max(csv.Values("phi_e_deg")), 45.0);
  // Block_A = 1 takes every torque off the azimuth axis: it never moves.
  for (double azimuth : csv.Values("phi_a_deg")) ASSERT_EQ(azimuth, 0.0);
}

TEST(Examples, ArmPendulumFollowsTheSquareWaveForthAndBack) {
  TempFolder folder;
  const Outcome run = Plantsim(folder, {"run", (kExamples / "arm_pendulum_square_wave.toml").string(), "-o",
                                        (folder / "arm.csv").string(), "--stop-time", "4", "--plot",
                                        (folder / "arm.png").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const Csv csv = ReadCsv(folder / "arm.csv");
  EXPECT_EQ(csv.header, "time,phi_a_deg,phi_p_deg,motor_cmd");
  EXPECT_EQ(csv.rows.back()[0], 4.0) << "--stop-time did not override the file";
  EXPECT_EQ(csv.rows.front()[1], 0.0);
  EXPECT_EQ(csv.rows.front()[2], -90.0);
  // +2 for the first two seconds turns the arm forward, -2 after brings it back.
  EXPECT_EQ(csv.Values("motor_cmd", 0.0).front(), 2.0);
  EXPECT_EQ(csv.Values("motor_cmd", 2.0).front(), -2.0) << "the square wave's edge is not logged at its breakpoint";
  // The angle at the first row from 2 s on, where the command changes sign, serves as the turning
  // point for the two checks below.
  const double atTwo = csv.Values("phi_a_deg", 2.0).front();
  EXPECT_GT(atTwo, 90.0);
  // The return has to exceed 90 degrees: from 100 degrees at 2 s, the last row would have to lie
  // below 10.
  EXPECT_LT(csv.Values("phi_a_deg").back(), atTwo - 90.0);
  // A PNG file begins with a byte that is not a letter, followed by the letters PNG, hence the
  // offset of 1.
  EXPECT_EQ(ReadText(folder / "arm.png").substr(1, 3), "PNG");
}

// Leaving the inputs out takes their columns away and changes no byte of the others.
TEST(RunCommand, TheInputColumnsCanBeLeftOutWithTheOthersUnchanged) {
  TempFolder folder;
  const std::string scenario = (kExamples / "twin_rotor_pid_elevation.toml").string();
  // Returns the raw text of the file, so the comparison below is of digits and separators and not
  // of parsed numbers.
  const auto run = [&](const std::string& csv, std::vector<std::string> options) {
    std::vector<std::string> arguments{"run", scenario, "--states", "--stop-time", "2", "-o", (folder / csv).string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome outcome = Plantsim(folder, arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return ReadText(folder / csv);
  };
  // Each line without its 6th and 7th fields (rotor_e_cmd, rotor_a_cmd).
  const auto withoutInputs = [](const std::string& text) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
      std::size_t at = 0;
      // Each round moves past one comma; after five, at is the start of the sixth field. For
      // 0,1,2,3,4,5,6,7 that is index 10.
      for (int comma = 0; comma < 5; ++comma) at = line.find(',', at) + 1;
      // The inner search finds the comma that closes the sixth field, the outer one the comma that
      // closes the seventh: index 13 in the same example, which leaves 0,1,2,3,4,7. A field must
      // follow the inputs, and the --states option provides it.
      const std::size_t end = line.find(',', line.find(',', at) + 1);
      kept += line.substr(0, at) + line.substr(end + 1) + "\n";
    }
    return kept;
  };
  const std::string logged = run("logged.csv", {});
  // Confirms the column order that withoutInputs relies on; with another order it would cut the
  // wrong fields.
  ASSERT_EQ(logged.rfind("time,phi_e_deg,phi_a_deg,rotor_e_speed,rotor_a_speed,rotor_e_cmd,rotor_a_cmd,phi_e,", 0), 0U);
  // The command-line switch and the scenario key have to give the same result.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--no-inputs"}, std::vector<std::string>{"--set", "output.inputs=false"}}) {
    SCOPED_TRACE(options.front());
    EXPECT_EQ(run("unlogged.csv", options), withoutInputs(logged));
  }
}

// The plot has a panel of the inputs, and a PID's set point beside the output it measures.
TEST(RunCommand, ThePlotShowsTheInputsAndASetPoint) {
  TempFolder folder;
  const std::string scenario = (kExamples / "twin_rotor_pid_elevation.toml").string();
  for (const bool inputs : {true, false}) {
    std::vector<std::string> arguments{"run", scenario, "--stop-time", "1", "-o", (folder / "pid.csv").string()};
    arguments.insert(arguments.end(), {"--plot", (folder / "pid.svg").string()});
    if (!inputs) arguments.push_back("--no-inputs");
    const Outcome run = Plantsim(folder, arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // gnuplot writes each key entry and axis label as the text of an element.
    const std::string svg = ReadText(folder / "pid.svg");
    // Expected in both rounds: the set point is drawn with the measured output, so leaving out the
    // inputs must not remove it.
    EXPECT_NE(svg.find(">rotor_e_cmd set point<"), std::string::npos);
    // The angle brackets make the search match the whole text of an element, so a longer label
    // containing the same word does not count.
    EXPECT_EQ(svg.find(">inputs<") != std::string::npos, inputs);
    EXPECT_EQ(svg.find(">rotor_a_cmd<") != std::string::npos, inputs);
  }
}

TEST(Examples, MalformedParameterStopsWithTheBlocksOwnMessage) {
  TempFolder folder;
  const Outcome run =
      Plantsim(folder, {"run", (kExamples / "malformed_parameter.toml").string(), "-o", (folder / "x.csv").string()});
  EXPECT_EQ(run.status, 1);
  // The comparison covers all of standard error: the block's message stands alone, without the
  // plantsim prefix that refused scenarios carry.
  EXPECT_EQ(run.err, "Parameter 'phi_e_init' has to be a double array.\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "x.csv"));
}

// Runs that once logged a time twice or went back in time: a root finder fed
// signals so small that their products underflow (a rate decaying towards
// rest, under ode23), and first steps below the rounding of a large start time.
TEST(RunCommand, TheLogsTimeStrictlyIncreasesToTheStopTime) {
  struct Case {
    const char* what;
    std::string scenario;
    std::vector<std::string> options;
  };
  const std::string decaying =
      "block = 'TAVIRON'\nstop_time = 200.0\n[solver]\nmethod = 'ode23'\nmax_step = 6.0\n"
      "[parameters]\nphi_e_init = -45.0\n"
      "[inputs.rotor_e_cmd]\ntype = 'step'\ntime = 155.514075350991\ninitial = 8.910979482330585\n"
      "final = -5.887801900702996\n"
      "[inputs.rotor_a_cmd]\ntype = 'square'\nperiod = 23.076923076923077\namplitude = 0.9639911301594813\n"
      "offset = 0.5300052764532566\n";
  // Near 1e6 neighbouring doubles are about 1.2e-10 apart, so adding a step smaller than half of
  // that leaves the time unchanged and would log it twice. The very small abs_tol pushes the
  // solver towards such first steps.
  const std::string late = "block = 'TAVIRON'\nstart_time = 1e6\nstop_time = 1000001.0\n[solver]\nabs_tol = 1e-14\n"
                           "max_step = 0.01\n[inputs.rotor_e_cmd]\ntype = 'constant'\nvalue = 5.0\n";
  const Case cases[] = {
      {"tiny signals, ode23", decaying, {}},
      {"tiny signals, ode23, loose", decaying, {"--set", "solver.abs_tol=1e-3"}},
      {"a late start, ode45", late, {}},
      {"a late start, ode23", late, {"--solver", "ode23"}},
      {"a late start, bdf", late, {"--solver", "bdf"}},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = RunWritten(folder, c.scenario, "s.csv", c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    const Csv csv = ReadCsv(folder / "s.csv");
    // Strictly less, so a repeated time fails just like a step backwards.
    for (std::size_t i = 1; i < csv.rows.size(); ++i) ASSERT_LT(csv.rows[i - 1][0], csv.rows[i][0]) << "row " << i;
    // The expected end is chosen by comparing the scenario text itself. The last row has to carry
    // the stop time exactly, with no tolerance.
    EXPECT_EQ(csv.rows.back()[0], c.scenario == late ? 1000001.0 : 200.0);
  }
}

TEST(RunCommand, AFailedRunKeepsTheEarlierCsv) {
  TempFolder folder;
  const auto csv = folder.Write("run.csv", "the good results of yesterday\n");
  // A fixed-step solver: the block refuses at its start, after the CSV was opened.
  const Outcome run = Plantsim(folder, {"run", (kExamples / "twin_rotor_open_loop.toml").string(), "-o",
                                        csv.string(), "--solver", "ode4"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("fixed-step"), std::string::npos) << run.err;
  EXPECT_EQ(ReadText(csv), "the good results of yesterday\n");
  // The scenario lives in the examples folder, so run.csv is the only file that belongs here. The
  // iterator also returns names that start with a dot, so hidden temporaries are counted.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 1U) << "a temporary file is left behind";
}

// `-o -`: the CSV on standard output, the very bytes of a file's, and nothing
// else there (the statistics go to standard error); a failed run writes none of it.
TEST(RunCommand, DashWritesTheCsvToStandardOutputAndNothingElse) {
  TempFolder folder;
  const std::string scenario = (kExamples / "twin_rotor_open_loop.toml").string();
  ASSERT_EQ(Plantsim(folder, {"run", scenario, "-o", (folder / "run.csv").string()}).status, 0);
  const Outcome piped = Plantsim(folder, {"run", scenario, "-o", "-", "--stats"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, ReadText(folder / "run.csv"));
  // Pins the exact number of major steps as well as the spacing of the report, so a change in how
  // steps are chosen shows up here.
  EXPECT_NE(piped.err.find("major steps            2016\n"), std::string::npos) << piped.err;
  const Outcome failed = Plantsim(folder, {"run", scenario, "-o", "-", "--solver", "ode4"});
  EXPECT_EQ(failed.status, 1);
  // Not even the header may appear, so a program reading the pipe cannot mistake a failed run for
  // an empty result.
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("fixed-step"), std::string::npos) << failed.err;
  // The dash must not be taken as a file name relative to the working directory.
  EXPECT_FALSE(std::filesystem::exists("-"));
}

// A plot that cannot be drawn is refused before the run, not after it: no
// rows, no partial file. A title no gnuplot string can carry, or no gnuplot to run.
TEST(RunCommand, APlotThatCannotBeDrawnIsRefusedBeforeTheRun) {
  TempFolder nothing;  // a PATH without gnuplot
  struct Case {
    const char* title;
    // Without a value, PATH stays as the test found it.
    std::optional<std::string> path;
    const char* message;
  };
  // The first title reaches TOML as a backslash and an n, which a double-quoted TOML string turns
  // into a real newline. The scenario below uses double quotes for that reason: in single quotes
  // the two characters would stay as they are.
  const Case cases[] = {{"two\\nlines", std::nullopt, "cannot plot: a control character"},
                        {"fine", nothing.path().string(), "cannot run gnuplot: it is not in any folder of PATH"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempFolder folder;
    const auto scenario =
        folder.Write("s.toml", std::string("block = \"TAVIRON\"\nstop_time = 600\ntitle = \"") + c.title + "\"\n");
    // Declared inside the loop so that a changed PATH ends with its own row and does not reach the
    // next one.
    std::optional<ScopedEnvironment> path;
    if (c.path) path.emplace("PATH", *c.path);
    const Outcome run = Plantsim(folder, {"run", scenario.string(), "--plot", (folder / "p.png").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
    // The one file is the scenario. No -o is given, so this also covers a CSV under a default name
    // in this folder.
    EXPECT_EQ(files, 1U) << "an output or a partial file is left behind";
  }
}

// Every malformed scenario: exit status 2 and one line naming file, line and key.
TEST(RunCommand, MalformedScenariosNameFileLineAndKey) {
  struct Case {
    const char* scenario;
    std::vector<std::string> options;
    const char* message;  // after "plantsim: FILE"
  };
  const Case cases[] = {
      {"block = 'TAVIRON'\nstop_tme = 3\n", {}, ":2: key 'stop_tme': unknown key"},
      {"stop_time = 3\n", {}, ": key 'block': missing (the block's name, or the path of its module)"},
      {"block = 'NO_SUCH_BLOCK'\n", {}, ":1: key 'block': cannot load block 'NO_SUCH_BLOCK': "},
      {"block = 'TAVIRON'\nstop_time = '3'\n", {}, ":2: key 'stop_time': expected a number, found a string"},
      {"block = 'TAVIRON'\nstart_time = 5\nstop_time = 2\n", {}, ":3: key 'stop_time': stop time 2 is not after start time 5"},
      {"block = 'TAVIRON'\n", {"--stop-time", "-1"}, ": key 'stop_time': stop time -1 is not after start time 0"},
      {"block = 'TAVIRON'\n[solver]\nmethod = 'rk4'\n", {},
       ":3: key 'solver.method': unknown solver 'rk4' (known: ode45, ode23, bdf, ode1, ode4)"},
      {"block = 'TAVIRON'\n", {"--solver", "euler"}, ": key 'solver.method': unknown solver 'euler'"},
      {"block = 'TAVIRON'\n[solver]\nrel_tol = 0\n", {}, ":3: key 'solver.rel_tol': expected a number in (0, 1), found 0"},
      {"block = 'TAVIRON'\n", {"--set", "solver.abs_tol=-1e-6"}, ": key 'solver.abs_tol': expected a positive number, found -1e-06"},
      {"block = 'TAVIRON'\n[parameters]\nBlock_B = 1\n", {},
       ":3: key 'parameters.Block_B': unknown parameter (TAVIRON has Block_A, Block_E, phi_a_init, phi_e_init)"},
      {"block = 'TAVIRON'\n[parameters]\nBlock_A = { class = 'int32', value = [1.5] }\n", {},
       ":3: key 'parameters.Block_A.value': 1.5 does not fit class int32"},
      {"block = 'TAVIRON'\n[inputs.rotor_x_cmd]\ntype = 'constant'\nvalue = 1\n", {},
       ":2: key 'inputs.rotor_x_cmd': unknown input port (TAVIRON has rotor_e_cmd, rotor_a_cmd)"},
      {"block = 'TAVIRON'\n[inputs.rotor_e_cmd]\ntype = 'chirp'\n", {},
       ":3: key 'inputs.rotor_e_cmd.type': unknown source type 'chirp'"},
      {"block = 'TAVIRON'\n[inputs.rotor_e_cmd]\ntype = 'step'\ntime = 1\n", {},
       ":2: key 'inputs.rotor_e_cmd.final': missing (the value from the step on)"},
      {"block = 'TAVIRON'\n[inputs.rotor_e_cmd]\ntype = 'square'\nperiod = 0\namplitude = 1\n", {},
       ":4: key 'inputs.rotor_e_cmd.period': expected a positive number, found 0"},
      {"block = 'TAVIRON'\n[inputs.rotor_e_cmd]\ntype = 'table'\nfile = 'nowhere.csv'\n", {},
       ":4: key 'inputs.rotor_e_cmd.file': cannot read "},
      {"block = 'TAVIRON'\n[inputs.rotor_e_cmd]\ntype = 'table'\nfile = 'backwards.csv'\n", {},
       ":4: key 'inputs.rotor_e_cmd.file': "},
      {"block = 'TAVIRON'\n[inputs.rotor_e_cmd]\ntype = 'pid'\nmeasure = 'phi_x'\nsetpoint = 1\nsample_time = 0.1\n", {},
       ":4: key 'inputs.rotor_e_cmd.measure': unknown output 'phi_x'"},
      {"block = 'TAVIRON'\n[output]\nplot = 'run.pdf'\n", {}, ":3: key 'output.plot': 'run.pdf' does not end in .png or .svg"},
      // A NUL would cut the name short where the system reads it: another file, or a cut message.
      {"block = 'TAVIRON'\n[output]\nplot = \"a.png\\u0000b.png\"\n", {}, ":3: key 'output.plot': a string with a NUL character"},
      {"block = 'TAVIRON'\n", {"--set", "block=\"TAVIRON\\u0000x\""}, ": key 'block': a string with a NUL character"},
      {"block = 'TAVIRON'\nstop_time = = 3\n", {}, ":2: "},
  };
  TempFolder folder;
  // The times run 0, 2, 1, so the third row goes back. The file has to exist before the loop,
  // because the row that names it is about its contents and not about a failed read.
  folder.Write("backwards.csv", "0,1\n2,1\n1,0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const Outcome run = RunWritten(folder, c.scenario, "never.csv", c.options);
    EXPECT_EQ(run.status, 2);
    const std::string expected = "plantsim: " + (folder / kWrittenScenario).string() + c.message;
    // Only the beginning is compared, because several rows stop where further detail follows, such
    // as the reason a file cannot be read.
    EXPECT_EQ(run.err.substr(0, expected.size()), expected);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "never.csv"));
  }
  // Neither a scenario file that does not exist nor a missing argument has a line or key to name,
  // so only the status is checked.
  EXPECT_EQ(Plantsim(folder, {"run", (folder / "absent.toml").string()}).status, 2);
  EXPECT_EQ(Plantsim(folder, {"run"}).status, 2);
}

TEST(InfoCommand, ShowsTheRegistrationWithTheDescriptionsNames) {
  TempFolder folder;
  const Outcome info = Plantsim(folder, {"info", "PELDRASK"});
  ASSERT_EQ(info.status, 0) << info.err;
  // Each entry is a fragment looked for anywhere in the output, so their order is not checked. The
  // runs of spaces inside them do tie the test to the column widths of the listing.
  for (const char* line : {"motor_cmd", "phi_p_deg", "phi_p_rate", "[0.1, 0]  discrete, every 0.1 s",
                           "DWORK0         1  double   discrete state", "DWORK1         5  pointer  work",
                           "options: 0x900",
                           // What trim and linearization take from the description.
                           "   0  motor_cmd      -10 … 10\n", "   2  phi_a_rate     0.005\n", "dead zones: 0\n"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  }
  const Outcome rig = Plantsim(folder, {"info", "TAVIRON"});
  ASSERT_EQ(rig.status, 0) << rig.err;
  // A second block, because this row shows a work vector element listed under a name and a
  // description of its own.
  EXPECT_NE(rig.out.find("   1  torque_e   DWORK10[0]        0      1  elevation torque, band"), std::string::npos)
      << rig.out;
  EXPECT_EQ(Plantsim(folder, {"info", "NO_SUCH_BLOCK"}).status, 2);
}

}  // namespace
