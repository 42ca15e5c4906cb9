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

// Drives the plantsim executable from outside and judges a sweep by its exit status, its error
// text and the files it leaves. Most tests have WriteSweep put a shortened scenario and a sweep
// file into a temporary folder, run the command there, then read the resulting CSV through Lines
// and Field. Because summaries are compared as whole texts, one run can serve as the reference for
// another with a different number of threads or processes. The tests for interrupts start the
// process without waiting, signal it, and then inspect what is left on disk.
const std::filesystem::path kExamples = std::filesystem::path(PLANTSIM_SOURCE_DIR) / "examples";

// The PID example cut to 2 s, beside a sweep of `sweep` over it.
std::filesystem::path WriteSweep(const TempFolder& folder, const std::string& sweep, double stopTime = 2.0) {
  // The replaced length, 16, is that of "stop_time = 20.0", so the example has to contain exactly
  // this text. Without it find returns npos and replace throws std::out_of_range. The default stop
  // time is written as 2.000000.
  std::string scenario = ReadText(kExamples / "twin_rotor_pid_elevation.toml");
  scenario.replace(scenario.find("stop_time = 20.0"), 16, "stop_time = " + std::to_string(stopTime));
  folder.Write("base.toml", scenario);
  // The sweep names its scenario by bare file name, so both files have to sit in the same folder.
  // The [sweep] header is added here, which leaves callers to pass the axis lines alone.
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

// getline drops the line ends, so a final newline adds no empty element: a summary of 12 cases
// gives 13 lines with its header. Empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Counts fields from 0 and splits at every comma, quoted or not, so it suits columns that come
// before any quoted field holding commas. The index has to lie within the line: past the end, the
// last field read is returned again.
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
    // Failed cases give the sweep its own exit status and last line, after the summary is written.
    ASSERT_EQ(outcome.status, 3) << outcome.err;
    EXPECT_TRUE(
        outcome.err.ends_with("plantsim: 6 of 12 cases failed; every case has its row in '" + summary.string() + "'\n"))
        << outcome.err;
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
  ASSERT_EQ(outcome.status, 3) << outcome.err;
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

// A case's output.interval and output.signals shape its saved run as they
// shape `run`'s CSV; the metrics still read every output, on the case's rows.
TEST(SweepCommand, ASavedRunKeepsTheCasesGridAndSignalsWhileTheMetricsReadEveryOutput) {
  const TempFolder folder;
  const std::filesystem::path sweep = WriteSweep(folder, "\"inputs.rotor_e_cmd.kp\" = [0.2, 0.4]\n");
  const std::vector<std::string> keys{"--set", "output.interval=0.25", "--set",
                                      "output.signals=['phi_e', 'phi_e_deg']"};
  std::vector<std::string> command{
      "sweep", sweep.string(), "-o", (folder / "summary.csv").string(), "--save-runs", (folder / "runs").string()};
  command.insert(command.end(), keys.begin(), keys.end());
  const Outcome outcome = Plantsim(folder, command);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::vector<std::string> single{"run", (folder / "base.toml").string(), "--set", "inputs.rotor_e_cmd.kp=0.4",
                                  "-o",  (folder / "single.csv").string()};
  single.insert(single.end(), keys.begin(), keys.end());
  ASSERT_EQ(Plantsim(folder, single).status, 0);
  const std::string saved = ReadText(folder / "runs" / "case-2.csv");
  EXPECT_EQ(saved, ReadText(folder / "single.csv"));
  EXPECT_TRUE(saved.starts_with("time,phi_e_deg,phi_e\n0,")) << saved.substr(0, 40);
  EXPECT_EQ(Lines(saved).size(), 10U);  // 0, 0.25, ..., 2

  const Outcome every = Plantsim(folder, {"sweep", sweep.string(), "-o", (folder / "every.csv").string()});
  ASSERT_EQ(every.status, 0) << every.err;
  EXPECT_EQ(Lines(ReadText(folder / "summary.csv"))[0], Lines(ReadText(folder / "every.csv"))[0]);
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
  ASSERT_EQ(Plantsim(folder, {"sweep", sweep.string(), "-o", (folder / "threads.csv").string()}).status, 3);
  for (const char* processes : {"2", "3"}) {
    SCOPED_TRACE(processes);
    const std::filesystem::path summary = folder / (std::string("mpi-") + processes + ".csv");
    const Outcome outcome = RunCommand(folder, UnderMpirun(processes, {PLANTSIM_EXECUTABLE, "sweep", sweep.string(),
                                                                       "-o", summary.string(), "--jobs", "2"}));
    // The job ends with the failed cases' status, and only process 0 says so.
    ASSERT_EQ(outcome.status, 3) << outcome.err;
    std::size_t said = 0;
    for (std::size_t at = outcome.err.find("6 of 12 cases failed"); at != std::string::npos;
         at = outcome.err.find("6 of 12 cases failed", at + 1)) {
      ++said;
    }
    EXPECT_EQ(said, 1U) << outcome.err;
    EXPECT_EQ(ReadText(summary), ReadText(folder / "threads.csv"));
  }
}

// A saved run that cannot be written (a folder in its place) is no case's own
// failure: the process fails, and with it the sweep, under MPI too (case 2 is
// process 1's), with no summary.
TEST(SweepCommand, AFailedProcessFailsTheSweepNamingWhatFailedAndWritesNoSummary) {
  const TempFolder folder;
  const std::filesystem::path sweep = WriteSweep(folder, "\"inputs.rotor_e_cmd.kp\" = [0.2, 0.3, 0.4]\n");
  // A folder named case-2.csv blocks the file that the second of the three cases would be saved
  // to.
  std::filesystem::create_directories(folder / "runs" / "case-2.csv");
  const std::vector<std::string> arguments{PLANTSIM_EXECUTABLE, "sweep", sweep.string(), "-o",
                                           (folder / "summary.csv").string(), "--save-runs",
                                           (folder / "runs").string()};
  std::vector<std::vector<std::string>> commands{arguments};
  // Without MPI the plain command is still checked, so the test is not skipped.
  if (MpiAvailable()) commands.push_back(UnderMpirun("2", arguments));
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    const Outcome outcome = RunCommand(folder, command);
    EXPECT_NE(outcome.status, 0);
    EXPECT_NE(outcome.err.find("case-2.csv"), std::string::npos) << outcome.err;
    // Both commands use the same folder, so a summary left by either one would be found here.
    EXPECT_FALSE(std::filesystem::exists(folder / "summary.csv"));
  }
}

TEST(SweepCommand, AnInterruptWritesNoSummaryAndLeavesNoHalfWrittenFile) {
  const TempFolder folder;
  const std::filesystem::path sweep = WriteSweep(folder, "\"inputs.rotor_e_cmd.kp\" = { from = 0.1, to = 1, count = 400 }\n",
                                                 20.0);
  std::filesystem::create_directories(folder / "out");
  const std::filesystem::path summary = folder / "out" / "summary.csv";
  // An earlier summary with known text lets the test tell an untouched file from one that was
  // emptied, removed or replaced.
  folder.Write("out/summary.csv", "an earlier summary\n");
  PlantsimProcess process(folder, {"sweep", sweep.string(), "-o", summary.string(), "--save-runs",
                                   (folder / "out" / "runs").string(), "--jobs", "2"});
  // Interrupted once some cases are done, long before all 400 are.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Case numbers are padded to the width of the largest, so with 400 cases the third is case-003.
  // The deadline ends the wait if that file never appears, and the checks below then decide.
  while (!std::filesystem::exists(folder / "out" / "runs" / "case-003.csv") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  process.Signal(SIGINT);
  const Outcome outcome = process.Wait();
  // 130 is the usual status for an interrupt: 128 plus SIGINT's number, 2.
  EXPECT_EQ(outcome.status, 130) << outcome.err;
  EXPECT_NE(outcome.err.find("interrupted"), std::string::npos) << outcome.err;
  EXPECT_EQ(ReadText(summary), "an earlier summary\n");

  std::size_t saved = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "out")) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with(".")) << "a temporary file is left: " << name;
    // The summary is passed over here. A partial run would match the prefix too, and fail below
    // unless its last row reached the stop time.
    if (!name.starts_with("case-")) continue;
    ++saved;
    const std::string text = ReadText(entry.path());
    const std::vector<std::string> rows = Lines(text);
    EXPECT_TRUE(text.ends_with("\n")) << name;
    EXPECT_EQ(Field(rows.back(), 0), "20") << name << " runs to the stop time";
  }
  // Fewer than 400 saved runs shows that the interrupt arrived while cases were still left to do.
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
  ASSERT_EQ(outcome.status, 3) << outcome.err;  // the grid's failing cases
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

// A sweep interrupted or killed part-way resumes from its journal, here also
// with a torn last record and under MPI: the summary is the uninterrupted
// sweep's bytes, only the cases the journal lacks run again (their saved runs
// are made again, the journal's are not), failed ones among them (a NaN start
// fails the solver after the start: partial runs), and the
// journal goes once the summary is in place; so is the ensemble. A journal
// of another plan is refused and kept.
TEST(SweepCommand, AResumedSweepRunsOnlyWhatTheJournalLacksAndGivesTheUninterruptedSummaryBytes) {
  const TempFolder folder;
  const std::filesystem::path sweep =
      WriteSweep(folder, R"("inputs.rotor_e_cmd.kp" = { from = 0.1, to = 1, count = 400 }
"parameters.phi_e_init" = [-45.0, nan]
)",
                 20.0);
  const std::filesystem::path runs = folder / "runs";
  const Outcome reference = Plantsim(folder, {"sweep", sweep.string(), "-o", (folder / "whole.csv").string(),
                                              "--save-runs", runs.string(), "--ensemble"});
  ASSERT_EQ(reference.status, 3) << reference.err;
  struct Case {
    int signal;
    bool torn;  // bytes of a record cut off by the kill
    bool mpi;   // resumed by MPI processes
  };
  for (const Case c : {Case{SIGINT, false, false}, Case{SIGKILL, true, false}, Case{SIGTERM, false, true}}) {
    SCOPED_TRACE(c.signal);
    if (c.mpi && !MpiAvailable()) continue;
    const std::filesystem::path summary = folder / ("summary-" + std::to_string(c.signal) + ".csv");
    const std::filesystem::path journal = summary.string() + ".journal";
    std::filesystem::remove_all(runs);
    PlantsimProcess process(folder, {"sweep", sweep.string(), "-o", summary.string(), "--save-runs", runs.string(),
                                     "--ensemble", "--jobs", "2"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!std::filesystem::exists(journal) || std::filesystem::file_size(journal) < 40000) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    process.Signal(c.signal);
    const Outcome stopped = WaitAtMost(process, std::chrono::seconds(60));
    ASSERT_FALSE(std::filesystem::exists(summary)) << "the sweep ended before the signal: " << stopped.err;
    ASSERT_TRUE(std::filesystem::exists(journal));
    if (c.signal == SIGINT) {
      EXPECT_NE(stopped.err.find("--resume continues from the journal"), std::string::npos) << stopped.err;
      const std::string kept = ReadText(journal);
      const Outcome other = Plantsim(folder, {"sweep", sweep.string(), "-o", summary.string(), "--save-runs",
                                              runs.string(), "--ensemble", "--resume", "--stop-time", "10"});
      EXPECT_EQ(other.status, 2);
      EXPECT_NE(other.err.find("belongs to another sweep"), std::string::npos) << other.err;
      EXPECT_EQ(ReadText(journal), kept);
    }
    if (c.torn)
      std::ofstream(journal, std::ios::app | std::ios::binary) << std::string("\x40\0\0\0\0\0\0\0\x01\x02", 10);
    std::filesystem::remove_all(runs);
    const std::vector<std::string> resume{
        PLANTSIM_EXECUTABLE, "sweep",    sweep.string(), "-o", summary.string(), "--save-runs", runs.string(),
        "--ensemble",        "--resume", "--jobs",       "2"};
    const Outcome resumed = RunCommand(folder, c.mpi ? UnderMpirun("3", resume) : resume);
    EXPECT_EQ(resumed.status, 3) << resumed.err;
    EXPECT_EQ(resumed.err.find("no journal"), std::string::npos) << resumed.err;
    EXPECT_EQ(ReadText(summary), ReadText(folder / "whole.csv"));
    EXPECT_EQ(ReadText(folder / ("summary-" + std::to_string(c.signal) + ".ensemble.csv")),
              ReadText(folder / "whole.ensemble.csv"));
    EXPECT_FALSE(std::filesystem::exists(journal));
    std::size_t succeeded = 0, failed = 0;
    for (const std::string& name : Listing(runs)) (name.ends_with(".partial.csv") ? failed : succeeded) += 1;
    EXPECT_EQ(failed, 400U);
    EXPECT_LT(succeeded, 400U);
  }
}

// Six cases over two keys, each read every 0.5 s of its 2 s, with the heat map of a metric.
constexpr const char* kEnsembleGrid = R"("parameters.phi_e_init" = [-45.0, -40.0, -35.0]
"inputs.rotor_e_cmd.kp" = [0.2, 0.4]
[ensemble]
step = 0.5
heat_map = "rotor_e_cmd.iae"
)";

TEST(SweepCommand, TheEnsembleReadsEachCaseOnTheGridAndIsTheSameBytesForAnyThreadsAndProcesses) {
  const TempFolder folder;
  const std::filesystem::path sweep = WriteSweep(folder, kEnsembleGrid);
  for (const char* image : {"plot.png", "plot.svg"}) {
    SCOPED_TRACE(image);
    const Outcome outcome = Plantsim(folder, {"sweep", sweep.string(), "-o", (folder / "one.csv").string(), "--jobs",
                                              "1", "--plot", (folder / image).string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_GT(std::filesystem::file_size(folder / image), 1000U);
  }
  const std::vector<std::string> lines = Lines(ReadText(folder / "one.ensemble.csv"));
  ASSERT_EQ(lines.size(), 6U) << "0, 0.5, 1, 1.5 and 2 s";
  EXPECT_TRUE(lines[0].starts_with("time,phi_e_deg.mean,phi_e_deg.sd,phi_e_deg.q0.05,phi_e_deg.q0.5,phi_e_deg.q0.95,"))
      << lines[0];
  // At the start every case holds its initial angle: -45, -40 and -35, twice each.
  EXPECT_TRUE(lines[1].starts_with("0,-40,4.47213595499958,-45,-40,-35,")) << lines[1];
  EXPECT_EQ(Field(lines[5], 0), "2");

  std::vector<std::vector<std::string>> commands{
      {PLANTSIM_EXECUTABLE, "sweep", sweep.string(), "-o", (folder / "four.csv").string(), "--jobs", "4"}};
  if (MpiAvailable()) {
    for (const char* processes : {"2", "3"}) {
      commands.push_back(UnderMpirun(processes, {PLANTSIM_EXECUTABLE, "sweep", sweep.string(), "-o",
                                                 (folder / (std::string("mpi-") + processes + ".csv")).string()}));
    }
  }
  for (const std::vector<std::string>& command : commands) {
    const Outcome outcome = RunCommand(folder, command);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }
  for (const char* name : {"four", "mpi-2", "mpi-3"}) {
    SCOPED_TRACE(name);
    if (!std::filesystem::exists(folder / (std::string(name) + ".csv"))) continue;  // no MPI here
    EXPECT_EQ(ReadText(folder / (std::string(name) + ".ensemble.csv")), ReadText(folder / "one.ensemble.csv"));
  }
}

TEST(SweepCommand, AnEnsembleThatCannotBeMadeIsRefusedBeforeAnyCaseRuns) {
  struct Case {
    std::string sweep;
    std::vector<std::string> options;
    const char* message;
  };
  const Case cases[] = {
      {"\"stop_time\" = [1.0, 2.0]\n", {"--ensemble"}, "'stop_time' cannot be swept with it"},
      {"\"parameters.phi_e_init\" = [-45.0]\n[ensemble]\nstep = 0\n", {}, "expected a time step above 0"},
      {"\"parameters.phi_e_init\" = [-45.0]\n[ensemble]\nquantiles = [0.5, 0.25]\n", {}, "expected increasing numbers"},
      {"\"parameters.phi_e_init\" = [-45.0]\n[ensemble]\nquantiles = [0.05, 0.95]\n",
       {"--plot", "p.png"},
       "the plot draws the median"},
      {"\"parameters.phi_e_init\" = [-45.0]\n\"inputs.rotor_e_cmd.kp\" = [0.2]\n[ensemble]\nheat_map = \"kp\"\n",
       {},
       "'kp' is none of the summary's metrics"},
      {"\"parameters.phi_e_init\" = { uniform = [-45.0, -40.0] }\n\"inputs.rotor_e_cmd.kp\" = [0.2]\nsamples = 2\n"
       "[ensemble]\nheat_map = \"rotor_e_cmd.iae\"\n",
       {},
       "a heat map needs a grid over exactly two keys"},
      {"\"inputs.rotor_e_cmd.kp\" = { from = 0.1, to = 1, count = 100000 }\n[ensemble]\nstep = 2e-6\n",
       {},
       "(100000 cases x 1000001 grid points x 4 outputs x 8 bytes), more than half of this machine's"},
      {"\"parameters.phi_e_init\" = [-45.0]\n",
       {"--ensemble", "-o", "/dev/null"},
       "the summary '/dev/null' is not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const TempFolder folder;
    const std::filesystem::path sweep = WriteSweep(folder, c.sweep);
    std::vector<std::string> command{"sweep", sweep.string()};
    if (std::find(c.options.begin(), c.options.end(), "-o") == c.options.end()) {
      command.insert(command.end(), {"-o", (folder / "s.csv").string()});
    }
    command.insert(command.end(), c.options.begin(), c.options.end());
    const Outcome outcome = Plantsim(folder, command);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "s.csv"));
  }
}

// With no case to draw (the block refuses each) the plot still comes, saying
// so, and the summary and the ensemble are written, with empty statistics.
TEST(SweepCommand, ASweepWhoseCasesAllFailStillWritesItsSummaryEnsembleAndPlot) {
  const TempFolder folder;
  const std::filesystem::path sweep = WriteSweep(folder, R"("parameters.Block_E" = ["locked", "stuck"]
"inputs.rotor_e_cmd.kp" = [0.2, 0.4]
[ensemble]
heat_map = "rotor_e_cmd.iae"
)");
  const Outcome outcome = Plantsim(folder, {"sweep", sweep.string(), "-o", (folder / "s.csv").string(), "--ensemble",
                                            "--plot", (folder / "s.png").string()});
  EXPECT_EQ(outcome.status, 3) << outcome.err;
  EXPECT_EQ(Lines(ReadText(folder / "s.csv")).size(), 5U);
  const std::vector<std::string> ensemble = Lines(ReadText(folder / "s.ensemble.csv"));
  ASSERT_EQ(ensemble.size(), 102U);
  EXPECT_EQ(ensemble[1], "0" + std::string(4 * 5, ','));
  EXPECT_TRUE(std::filesystem::exists(folder / "s.png"));
  EXPECT_FALSE(std::filesystem::exists(folder / "s.csv.journal"));
}
