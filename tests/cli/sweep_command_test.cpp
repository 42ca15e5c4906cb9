// `plantsim sweep` run as a user runs it: the same summary for any threads and processes, failing cases, interrupts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "tests/cli/plantsim_process.h"

namespace {

using cli_testing::Outcome;
using cli_testing::Plantsim;
using cli_testing::PlantsimProcess;
using cli_testing::ReadText;
using cli_testing::RunCommand;
using cli_testing::TempFolder;

const std::filesystem::path kExamples = std::filesystem::path(PLANTSIM_SOURCE_DIR) / "examples";

// The PID example cut to 2 s, beside a sweep of `sweep` over it.
std::filesystem::path WriteSweep(const TempFolder& folder, const std::string& sweep, double stopTime = 2.0) {
  std::string scenario = ReadText(kExamples / "twin_rotor_pid_elevation.toml");
  scenario.replace(scenario.find("stop_time = 20.0"), 16, "stop_time = " + std::to_string(stopTime));
  folder.Write("base.toml", scenario);
  return folder.Write("sweep.toml", "scenario = \"base.toml\"\n[sweep]\n" + sweep);
}

// Gains on a grid, and a third axis whose values the block or the engine refuses.
constexpr const char* kGridWithFailures = R"("inputs.rotor_e_cmd.kp" = [0.2, 0.4]
"inputs.rotor_e_cmd.kd" = { from = 0.1, to = 0.3, count = 3 }
"parameters.Block_E" = [0.0, "locked"]
)";

// Whether this build and machine can run the MPI tests.
bool MpiAvailable() { return PLANTSIM_SWEEP_MPI && std::filesystem::exists(PLANTSIM_MPIRUN); }

// One application context of an mpirun line: K processes of `command`.
// OpenMPI keeps allocations to the end that LeakSanitizer would report (in the
// sanitizer build; the threaded runs check the command's own).
std::vector<std::string> MpiContext(const char* processes, const std::vector<std::string>& command) {
  std::vector<std::string> context{"-x", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1", "-n", processes};
  context.insert(context.end(), command.begin(), command.end());
  return context;
}

// `command` as K processes of mpirun on this machine.
std::vector<std::string> UnderMpirun(const char* processes, const std::vector<std::string>& command) {
  // As root mpirun wants to be told; more processes than cores are fine. Some
  // containers forbid the shared-memory transport's single-copy mechanism.
  std::vector<std::string> line{PLANTSIM_MPIRUN, "--allow-run-as-root", "--oversubscribe",
                                "--mca", "btl_vader_single_copy_mechanism", "none"};
  const std::vector<std::string> context = MpiContext(processes, command);
  line.insert(line.end(), context.begin(), context.end());
  return line;
}

// What `process` ends with, killed after `limit` if it does not end by itself:
// a hang fails the test instead of stopping the suite.
Outcome WaitAtMost(PlantsimProcess& process, std::chrono::seconds limit) {
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended.load()) process.Signal(SIGKILL);
  });
  Outcome outcome = process.Wait();
  ended = true;
  watchdog.join();
  return outcome;
}

// Waits up to a minute for `file` to appear.
void AwaitFile(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::set<std::string> Listing(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::string Field(const std::string& line, std::size_t index) {
  std::istringstream fields(line);
  std::string field;
  for (std::size_t i = 0; i <= index; ++i) std::getline(fields, field, ',');
  return field;
}

TEST(SweepCommand, TheSummaryIsTheSameBytesForAnyNumberOfThreadsAndFailedCasesKeepTheirRows) {
  const TempFolder folder;
  const std::filesystem::path sweep = WriteSweep(folder, kGridWithFailures);
  std::string first;
  for (const char* jobs : {"1", "4", "16"}) {
    SCOPED_TRACE(jobs);
    const std::filesystem::path summary = folder / (std::string("summary-") + jobs + ".csv");
    const Outcome outcome = Plantsim(folder, {"sweep", sweep.string(), "-o", summary.string(), "--jobs", jobs});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::string text = ReadText(summary);
    if (first.empty()) first = text;
    EXPECT_EQ(text, first);
  }
  const std::vector<std::string> lines = Lines(first);
  ASSERT_EQ(lines.size(), 13U);
  EXPECT_TRUE(lines[0].starts_with("case,inputs.rotor_e_cmd.kp,inputs.rotor_e_cmd.kd,parameters.Block_E,status,"
                                   "phi_e_deg.final,phi_e_deg.min,phi_e_deg.max,"))
      << lines[0];
  EXPECT_TRUE(lines[0].ends_with(",rotor_e_cmd.overshoot,rotor_e_cmd.settling_time,rotor_e_cmd.iae")) << lines[0];
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(Field(lines[i], 0), std::to_string(i)) << "case order";
    const bool refused = i % 2 == 0;  // Block_E varies fastest
    EXPECT_EQ(Field(lines[i], 3), refused ? "locked" : "0");
    if (refused) {
      EXPECT_EQ(Field(lines[i], 4), "Parameter 'Block_E' has to be a double array.");
      EXPECT_TRUE(lines[i].ends_with(",,,,")) << "no metrics for a failed case";
    } else {
      EXPECT_EQ(Field(lines[i], 4), "ok");
      EXPECT_EQ(Field(lines[i], 6), "-45") << "the minimum elevation, at the start";
    }
  }
}

TEST(SweepCommand, ASavedRunIsTheRunOfItsCaseAndAFailedOneKeepsItsRowsAsPartial) {
  const TempFolder folder;
  // A NaN start angle makes the solver fail a little after the start.
  const std::filesystem::path sweep = WriteSweep(folder, R"("inputs.rotor_e_cmd.kp" = [0.2, 0.4]
"parameters.phi_e_init" = [-45.0, nan]
)");
  const Outcome outcome = Plantsim(folder, {"sweep", sweep.string(), "-o", (folder / "summary.csv").string(),
                                            "--save-runs", (folder / "runs").string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<std::string> lines = Lines(ReadText(folder / "summary.csv"));
  ASSERT_EQ(lines.size(), 5U);
  // The engine's message holds commas: one quoted field.
  EXPECT_TRUE(lines[2].starts_with("2,0.2,nan,\"simulation failed: ode45 failed stepping at t = ")) << lines[2];
  EXPECT_EQ(Field(lines[3], 3), "ok");

  const Outcome single = Plantsim(folder, {"run", (folder / "base.toml").string(), "--set",
                                           "inputs.rotor_e_cmd.kp=0.4", "-o", (folder / "single.csv").string()});
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(ReadText(folder / "runs" / "case-3.csv"), ReadText(folder / "single.csv"));
  EXPECT_TRUE(std::filesystem::exists(folder / "runs" / "case-2.partial.csv"));
  EXPECT_FALSE(std::filesystem::exists(folder / "runs" / "case-2.csv"));
}

// A summary or saved run onto one of the sweep's inputs, or onto each other,
// is refused before any case runs, and every file stays as it was.
TEST(SweepCommand, OutputsOntoTheSweepsInputsAreRefusedAndNothingIsOverwritten) {
  const TempFolder folder;
  const std::string gains = "inputs.rotor_e_cmd.kp\n0.1\n0.2\n";
  folder.Write("gains.csv", gains);
  const std::filesystem::path sweep = WriteSweep(folder, "cases = \"gains.csv\"\n");
  const std::string base = ReadText(folder / "base.toml");
  std::filesystem::create_symlink("base.toml", folder / "link.csv");
  std::filesystem::create_directory(folder / "runs");
  std::filesystem::create_hard_link(folder / "base.toml", folder / "runs" / "case-2.csv");
  std::filesystem::create_directory(folder / "fresh");
  struct Case {
    std::vector<std::string> options;
    const char* message;
  };
  const std::string in = (folder / "").string();
  const Case cases[] = {
      {{"-o", in + "base.toml"}, "the summary '"},
      {{"-o", in + "sweep.toml"}, "is the same file as the sweep file"},
      {{"-o", in + "link.csv"}, "is the same file as the scenario"},
      {{"-o", in + "gains.csv"}, "is the same file as a table the cases read"},
      {{"-o", in + "s.csv", "--save-runs", in + "runs"}, "the saved run '"},
      {{"-o", in + "fresh/../fresh/case-1.csv", "--save-runs", in + "fresh"}, "the saved run of case 1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command{"sweep", sweep.string()};
    command.insert(command.end(), c.options.begin(), c.options.end());
    const Outcome outcome = Plantsim(folder, command);
    EXPECT_EQ(outcome.status, 2) << c.message;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(ReadText(folder / "base.toml"), base);
  EXPECT_EQ(ReadText(folder / "gains.csv"), gains);
  EXPECT_TRUE(std::filesystem::is_empty(folder / "fresh"));
  EXPECT_FALSE(std::filesystem::exists(folder / "s.csv"));
}

TEST(SweepCommand, TheShippedSweepsRunAsShipped) {
  struct Case {
    const char* file;
    std::size_t cases;
  };
  for (const Case& c : {Case{"sweep_pid_gains.toml", 36}, Case{"sweep_pendulum_start.toml", 200},
                        Case{"sweep_pid_robustness.toml", 60}}) {
    SCOPED_TRACE(c.file);
    const TempFolder folder;
    const Outcome outcome = Plantsim(folder, {"sweep", (kExamples / c.file).string(), "-o", (folder / "s.csv").string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = Lines(ReadText(folder / "s.csv"));
    ASSERT_EQ(lines.size(), c.cases + 1);
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i].find(",ok,"), std::string::npos) << lines[i];
  }
}

TEST(SweepCommand, MpiProcessesGiveTheThreadedSummaryBytes) {
  if (!PLANTSIM_SWEEP_MPI) GTEST_SKIP() << "this build has no MPI (PLANTSIM_MPI=OFF)";
  if (!MpiAvailable()) GTEST_SKIP() << "mpirun is missing (openmpi-bin)";
  const TempFolder folder;
  const std::filesystem::path sweep = WriteSweep(folder, kGridWithFailures);
  ASSERT_EQ(Plantsim(folder, {"sweep", sweep.string(), "-o", (folder / "threads.csv").string()}).status, 0);
  for (const char* processes : {"2", "3"}) {
    SCOPED_TRACE(processes);
    const std::filesystem::path summary = folder / (std::string("mpi-") + processes + ".csv");
    const Outcome outcome = RunCommand(folder, UnderMpirun(processes, {PLANTSIM_EXECUTABLE, "sweep", sweep.string(),
                                                                       "-o", summary.string(), "--jobs", "2"}));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadText(summary), ReadText(folder / "threads.csv"));
  }
}

// A saved run that cannot be written (a folder in its place) is no case's own
// failure: the process fails, and with it the sweep, under MPI too (case 2 is
// process 1's), with no summary.
TEST(SweepCommand, AFailedProcessFailsTheSweepNamingWhatFailedAndWritesNoSummary) {
  const TempFolder folder;
  const std::filesystem::path sweep = WriteSweep(folder, "\"inputs.rotor_e_cmd.kp\" = [0.2, 0.3, 0.4]\n");
  std::filesystem::create_directories(folder / "runs" / "case-2.csv");
  const std::vector<std::string> arguments{PLANTSIM_EXECUTABLE, "sweep", sweep.string(), "-o",
                                           (folder / "summary.csv").string(), "--save-runs",
                                           (folder / "runs").string()};
  std::vector<std::vector<std::string>> commands{arguments};
  if (MpiAvailable()) commands.push_back(UnderMpirun("2", arguments));
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    const Outcome outcome = RunCommand(folder, command);
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.err.find("case-2.csv"), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "summary.csv"));
  }
}

TEST(SweepCommand, AnInterruptWritesNoSummaryAndLeavesNoHalfWrittenFile) {
  const TempFolder folder;
  const std::filesystem::path sweep = WriteSweep(folder, "\"inputs.rotor_e_cmd.kp\" = { from = 0.1, to = 1, count = 400 }\n",
                                                 20.0);
  std::filesystem::create_directories(folder / "out");
  const std::filesystem::path summary = folder / "out" / "summary.csv";
  folder.Write("out/summary.csv", "an earlier summary\n");
  PlantsimProcess process(folder, {"sweep", sweep.string(), "-o", summary.string(), "--save-runs",
                                   (folder / "out" / "runs").string(), "--jobs", "2"});
  // Interrupted once some cases are done, long before all 400 are.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(folder / "out" / "runs" / "case-003.csv") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  process.Signal(SIGINT);
  const Outcome outcome = process.Wait();
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  EXPECT_NE(outcome.err.find("interrupted"), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadText(summary), "an earlier summary\n");

  std::size_t saved = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "out")) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with(".")) << "a temporary file is left: " << name;
    if (!name.starts_with("case-")) continue;
    ++saved;
    const std::string text = ReadText(entry.path());
    const std::vector<std::string> rows = Lines(text);
    EXPECT_TRUE(text.ends_with("\n")) << name;
    EXPECT_EQ(Field(rows.back(), 0), "20") << name << " runs to the stop time";
  }
  EXPECT_LT(saved, 400U);
}

// Checking every case of a large sweep takes a while; an interrupt ends that too.
TEST(SweepCommand, AnInterruptWhileTheCasesAreCheckedEndsTheSweep) {
  const TempFolder folder;
  const std::filesystem::path sweep =
      WriteSweep(folder, "\"inputs.rotor_e_cmd.kp\" = { from = 0.1, to = 1, count = 1000000 }\n");
  PlantsimProcess process(folder, {"sweep", sweep.string(), "-o", (folder / "summary.csv").string()});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  process.Signal(SIGINT);
  const Outcome outcome = process.Wait();
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  EXPECT_NE(outcome.err.find("interrupted while checking case"), std::string::npos) << outcome.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "summary.csv"));
}

// A saved run onto a FIFO waits for its reader, in a worker thread; a stop
// request ends the sweep all the same, as it ends `run -o FIFO`.
TEST(SweepCommand, AStopRequestEndsASweepWhoseSavedRunWaitsForAFifosReader) {
  struct Case {
    int signal;
    const char* jobs;
  };
  for (const Case& c : {Case{SIGINT, "1"}, Case{SIGTERM, "3"}}) {
    SCOPED_TRACE(c.signal);
    const TempFolder folder;
    const std::filesystem::path sweep = WriteSweep(folder, "\"inputs.rotor_e_cmd.kp\" = [0.2, 0.3, 0.4]\n", 1.0);
    std::filesystem::create_directory(folder / "runs");
    ASSERT_EQ(mkfifo((folder / "runs" / "case-2.csv").c_str(), 0600), 0);
    PlantsimProcess process(folder, {"sweep", sweep.string(), "-o", (folder / "summary.csv").string(), "--save-runs",
                                     (folder / "runs").string(), "--jobs", c.jobs});
    AwaitFile(folder / "runs" / "case-1.csv");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // case 2 waits for its reader by now
    process.Signal(c.signal);
    const Outcome outcome = WaitAtMost(process, std::chrono::seconds(30));
    EXPECT_EQ(outcome.status, 128 + c.signal) << outcome.err;
    EXPECT_NE(outcome.err.find("interrupted"), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "summary.csv"));
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "runs" / "case-2.csv"));
  }
}

// The temporary files of a sweep killed mid-run (as mpirun kills the other
// processes) go at the next sweep into the same folder; nothing else there does.
TEST(SweepCommand, ASweepRemovesTheTemporariesAKilledSweepLeftInItsRunsFolder) {
  const TempFolder folder;
  const std::filesystem::path runs = folder / "runs";
  const std::filesystem::path sweep =
      WriteSweep(folder, "\"inputs.rotor_e_cmd.kp\" = { from = 0.1, to = 1, count = 400 }\n", 20.0);
  PlantsimProcess killed(folder, {"sweep", sweep.string(), "-o", (folder / "summary.csv").string(), "--save-runs",
                                  runs.string(), "--jobs", "2"});
  AwaitFile(runs / "case-003.csv");
  killed.Signal(SIGKILL);
  killed.Wait();
  std::size_t left = 0;
  for (const std::string& name : Listing(runs)) left += name.starts_with(".case-") ? 1 : 0;
  EXPECT_GT(left, 0U) << "the cases under way leave their temporaries";

  // Other names, like a temporary's but not one, stay, and so do a folder and
  // a link with a temporary's name.
  const std::set<std::string> others{".case-1.csv.tmp", ".case-x.csv.a1B2c3", "case-1.csv.a1B2c3", "notes.txt"};
  for (const std::string& name : others) folder.Write("runs/" + name, "mine\n");
  folder.Write("runs/.case-2.partial.csv.Zz9Yy8", "left\n");
  folder.Write("runs/.case-2.csv.q1w2e3.old", "left\n");
  std::filesystem::create_directory(runs / ".case-3.csv.abcdef");
  std::filesystem::create_symlink("notes.txt", runs / ".case-4.csv.abcdef");

  const std::filesystem::path small = folder.Write("small.toml", "scenario = \"base.toml\"\n[sweep]\n\"inputs.rotor_e_cmd.kp\" = [0.2]\n");
  const Outcome outcome = Plantsim(folder, {"sweep", small.string(), "-o", (folder / "s.csv").string(), "--save-runs",
                                            runs.string(), "--stop-time", "1"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  for (const std::string& name : Listing(runs)) {
    SCOPED_TRACE(name);
    if (!name.starts_with(".")) continue;
    EXPECT_TRUE(others.contains(name) || name == ".case-3.csv.abcdef" || name == ".case-4.csv.abcdef")
        << "a temporary is left";
  }
  for (const std::string& name : others) EXPECT_TRUE(std::filesystem::exists(runs / name)) << name;
  EXPECT_TRUE(std::filesystem::is_symlink(runs / ".case-4.csv.abcdef"));
}

// Every process proves it runs the plan process 0 runs: one that runs another
// sweep file, another --set or another block fails the sweep before any case
// runs, naming what differs. The same sweep read from another folder matches.
TEST(SweepCommand, MpiProcessesThatRunAnotherPlanFailTheSweepNamingWhatDiffers) {
  if (!MpiAvailable()) GTEST_SKIP() << "this build or machine has no MPI";
  const TempFolder folder;
  const std::string sweep = WriteSweep(folder, "\"inputs.rotor_e_cmd.kp\" = [0.2, 0.4]\n").string();
  const std::string other = folder.Write("other.toml", "scenario = \"base.toml\"\n[sweep]\n\"inputs.rotor_e_cmd.kp\" = [0.2, 0.5]\n").string();
  const std::string blocks = folder.Write("blocks.toml", "block = \"TAVIRON\"\nstop_time = 0.5\n[sweep]\nstop_time = [0.1, 0.2]\n").string();
  const std::string draws =
      "scenario = \"base.toml\"\n[sweep]\n\"parameters.phi_e_init\" = { uniform = [-40, -30] }\n"
      "samples = 2\n";
  const std::string latin = folder.Write("latin.toml", draws + "design = \"latin_hypercube\"\n").string();
  const std::string random = folder.Write("random.toml", draws).string();
  const std::string measured =
      folder.Write("measured.toml", ReadText(sweep) + "[metrics]\npeak = { signal = \"phi_e_deg\", kind = \"max\" }\n")
          .string();
  std::filesystem::create_directory(folder / "copy");
  std::filesystem::copy_file(folder / "base.toml", folder / "copy" / "base.toml");
  std::filesystem::copy_file(sweep, folder / "copy" / "sweep.toml");
  const std::string copy = (folder / "copy" / "sweep.toml").string();
  const std::string summary = (folder / "summary.csv").string();
  struct Case {
    std::vector<std::string> first, second;
    const char* says;  // empty: the plans match
  };
  const Case cases[] = {
      {{sweep}, {other}, "the values of 'inputs.rotor_e_cmd.kp'"},
      {{sweep}, {sweep, "--set", "inputs.rotor_e_cmd.kd=0.3"}, "scenario key 'inputs.rotor_e_cmd.kd'"},
      {{sweep, "--stop-time", "1"}, {sweep}, "scenario key 'stop_time'"},
      {{blocks}, {blocks, "--set", "block=PELDRASK"}, "the block ('TAVIRON' in process 0, 'PELDRASK' in process 1)"},
      {{sweep}, {copy}, ""},
      {{latin}, {random}, "the design ('latin_hypercube' in process 0, 'random' in process 1)"},
      {{measured}, {sweep}, "the metrics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::filesystem::remove(summary);
    const auto process = [&](const std::vector<std::string>& arguments) {
      std::vector<std::string> line{PLANTSIM_EXECUTABLE, "sweep"};
      line.insert(line.end(), arguments.begin(), arguments.end());
      line.insert(line.end(), {"-o", summary, "--jobs", "1"});
      return line;
    };
    // Two application contexts of one job, one process each.
    std::vector<std::string> command = UnderMpirun("1", process(c.first));
    const std::vector<std::string> second = MpiContext("1", process(c.second));
    command.push_back(":");
    command.insert(command.end(), second.begin(), second.end());
    const Outcome outcome = RunCommand(folder, command);
    if (*c.says == '\0') {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(Lines(ReadText(summary)).size(), 3U);
      continue;
    }
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.err.find("process 1 of 2 does not run the sweep process 0 runs (no case ran)"), std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(summary));
  }
}

// Every case is checked before any runs, on the sweep's threads: a value the
// scenario refuses stops the sweep naming the first such case, whatever the
// threads, and nothing is written.
TEST(SweepCommand, ACaseTheScenarioRefusesStopsTheSweepBeforeAnyRunsNamingTheFirstOne) {
  const TempFolder folder;
  std::string values;
  for (int i = 1; i <= 3000; ++i) values += (i == 1 ? "" : ", ") + std::string(i == 1501 || i == 2500 ? "\"never\"" : "0.5");
  const std::filesystem::path sweep = WriteSweep(folder, "stop_time = [" + values + "]\n");
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    const Outcome outcome = Plantsim(folder, {"sweep", sweep.string(), "-o", (folder / "summary.csv").string(),
                                              "--save-runs", (folder / "runs").string(), "--jobs", jobs});
    EXPECT_EQ(outcome.status, 2) << outcome.err;
    EXPECT_NE(outcome.err.find(": case 1501 (stop_time = never): "), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "summary.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder / "runs"));
  }
}

// The sweep file's own metrics are columns after the built-in ones, computed
// as those are (a maximum is the built-in maximum), empty for a failed case;
// a metric on a state records the states without putting them in saved runs.
TEST(SweepCommand, TheSweepFilesMetricsFollowTheBuiltInColumns) {
  const TempFolder folder;
  const std::filesystem::path sweep = WriteSweep(folder, std::string(kGridWithFailures) + R"([metrics]
peak = { signal = "phi_e_deg", kind = "max" }
"peak time" = { signal = "phi_e_deg", kind = "time_of_max" }
rate = { signal = "phi_e_rate", kind = "final" }
rise = { signal = "phi_e_deg", kind = "crossing", level = -40, direction = "rising" }
)");
  const Outcome outcome = Plantsim(
      folder, {"sweep", sweep.string(), "-o", (folder / "s.csv").string(), "--save-runs", (folder / "runs").string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const std::vector<std::string> lines = Lines(ReadText(folder / "s.csv"));
  ASSERT_EQ(lines.size(), 13U);
  EXPECT_TRUE(lines[0].ends_with(",rotor_e_cmd.iae,peak,peak time,rate,rise")) << lines[0];
  const std::vector<std::string> header = [&] {
    std::vector<std::string> names;
    std::istringstream fields(lines[0]);
    for (std::string name; std::getline(fields, name, ',');) names.push_back(name);
    return names;
  }();
  const auto column = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const bool ok = Field(lines[i], column("status")) == "ok";
    EXPECT_EQ(Field(lines[i], column("peak")), ok ? Field(lines[i], column("phi_e_deg.max")) : "");
    for (const char* name : {"peak time", "rate", "rise"}) EXPECT_EQ(Field(lines[i], column(name)).empty(), !ok);
  }
  const std::string run = Lines(ReadText(folder / "runs" / "case-01.csv"))[0];
  EXPECT_EQ(run.find("phi_e_rate"), std::string::npos) << "the saved runs hold no states unless asked: " << run;
}

// A malformed metric stops the sweep before any case runs, naming its key.
TEST(SweepCommand, AMalformedMetricIsRefusedBeforeAnyCaseRuns) {
  const TempFolder folder;
  const std::filesystem::path sweep = WriteSweep(
      folder, "\"inputs.rotor_e_cmd.kp\" = [0.2, 0.4]\n[metrics]\nerr = { signal = \"phi_e_deg\", kind = \"iae\" }\n");
  const Outcome outcome = Plantsim(
      folder, {"sweep", sweep.string(), "-o", (folder / "s.csv").string(), "--save-runs", (folder / "runs").string()});
  EXPECT_EQ(outcome.status, 2) << outcome.err;
  EXPECT_NE(outcome.err.find("sweep.toml:5: key 'metrics.err.value': missing"), std::string::npos) << outcome.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "s.csv"));
  EXPECT_FALSE(std::filesystem::exists(folder / "runs"));
}

}  // namespace
