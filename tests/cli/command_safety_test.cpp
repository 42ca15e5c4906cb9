// The plantsim command under interrupts, failures, hostile scenarios and unusual destinations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "tests/cli/plantsim_process.h"

namespace {

using cli_testing::Outcome;
using cli_testing::Plantsim;
using cli_testing::PlantsimProcess;
using cli_testing::ReadText;
using cli_testing::TempFolder;

// Runs the built plantsim command in a temporary folder and judges it by its exit status, its
// standard error and the files it leaves behind. Plantsim runs a command to its end, while
// PlantsimProcess keeps hold of a running one so that a signal can reach it. The interrupt test
// depends on order: WaitUntil polls Running until rows are on disk, and only then is the signal
// sent. Others then compares the folder with the expected names, which exposes leftover
// temporaries and outputs written to the wrong place.
const std::filesystem::path kModules = std::filesystem::path(PLANTSIM_EXECUTABLE).parent_path().parent_path() / "lib";

// Counts newline characters, not pieces of text: an unterminated last line adds nothing. Expecting
// 1 for standard error therefore asks for exactly one newline.
std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Names in `folder` other than `expected`: temporaries left behind, stray outputs.
std::vector<std::string> Others(const TempFolder& folder, std::vector<std::string> expected) {
  std::vector<std::string> others;
  // The iteration does not descend into subfolders, and an expected name that is absent is not
  // reported. Tests that need a file to exist have to read it as well.
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
  }
  return others;
}

// A twin-rotor run of many major steps, long enough to be interrupted.
const char* const kLongRun = "block = 'TAVIRON'\nstop_time = 100000\n[solver]\nmax_step = 0.01\n"
                             "[inputs.rotor_e_cmd]\ntype = 'sine'\namplitude = 3\nomega = 0.5\noffset = 4\n";

// Checks before it sleeps, so a condition that already holds costs no delay. 600 rounds of 50 ms
// give up after about 30 seconds.
bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 600; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Some rows reached the temporary file: the run is under way.
bool Running(const TempFolder& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix ties
    // the helper to an output named run.csv, and the size test waits until data has left the
    // process's buffers.
    if (name.rfind(".run.csv.", 0) == 0 && entry.file_size() > 0) return true;
  }
  return false;
}

TEST(Interrupts, StopTheRunCleanlyKeepingTheEarlierFileAndTheRowsSoFar) {
  // The statuses follow the shell's convention of 128 plus the signal number: SIGINT is 2, giving
  // 130, and SIGTERM is 15, giving 143.
  const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& [signal, status] : signals) {
    SCOPED_TRACE(signal);
    // A new folder for each signal keeps the first round's run.partial.csv from satisfying the
    // second round's checks.
    TempFolder folder;
    const auto scenario = folder.Write("long.toml", kLongRun);
    const auto csv = folder.Write("run.csv", "yesterday\n");
    PlantsimProcess run(folder, {"run", scenario.string(), "-o", csv.string()});
    // A signal sent before this point could arrive before there are any rows, and the checks on
    // the partial file below would have nothing to find.
    ASSERT_TRUE(WaitUntil([&] { return Running(folder); }));
    run.Signal(signal);
    const Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.status, status) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("plantsim: interrupted at t = ", 0), 0U) << outcome.err;
    // 100000 is the stop_time of kLongRun, so the two have to change together.
    EXPECT_TRUE(Contains(outcome.err, " of 100000;")) << outcome.err;
    EXPECT_EQ(Lines(outcome.err), 1U) << outcome.err;
    EXPECT_EQ(ReadText(csv), "yesterday\n");
    const std::string partial = ReadText(folder / "run.partial.csv");
    EXPECT_EQ(partial.rfind("time,phi_e_deg", 0), 0U);
    // More than one line means that at least one data row follows the header.
    EXPECT_GT(Lines(partial), 1U);
    EXPECT_EQ(partial.back(), '\n') << "the last row is cut";
    EXPECT_EQ(Others(folder, {"long.toml", "run.csv", "run.partial.csv"}), std::vector<std::string>{});
  }
}

TEST(FailedRuns, KeepTheRowsLeadingToTheFailureBesideTheEarlierFile) {
  TempFolder folder;
  // A NaN initial angle: the block accepts it, the solver cannot step.
  const auto scenario = folder.Write("nan.toml", "block = 'TAVIRON'\nstop_time = 5\n[parameters]\nphi_e_init = nan\n");
  const auto csv = folder.Write("run.csv", "yesterday\n");
  const Outcome run = Plantsim(folder, {"run", scenario.string(), "-o", csv.string()});
  // Status 1 marks a failure of the run itself; the refusals in the tests below end with 2.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "run.partial.csv")) << run.err;
  // The warning shares standard error with the failure message, so this test makes no demand for a
  // single line.
  EXPECT_TRUE(Contains(run.err, "warning: parameter 'phi_e_init'")) << run.err;
  EXPECT_EQ(ReadText(csv), "yesterday\n");
  // The text after the header's newline pins the first row to time 0: the initial point is logged
  // although no step succeeds after it.
  EXPECT_EQ(ReadText(folder / "run.partial.csv")
                .rfind("time,phi_e_deg,phi_a_deg,rotor_e_speed,rotor_a_speed,rotor_e_cmd,rotor_a_cmd\n0,", 0),
            0U);
  EXPECT_EQ(Others(folder, {"nan.toml", "run.csv", "run.partial.csv"}), std::vector<std::string>{});
}

TEST(WorkLimit, RefusesARunTooLongBeforeItStartsAndEndsAFloodWhileRunning) {
  TempFolder folder;
  const auto scenario = folder.Write("tr.toml", "block = 'TAVIRON'\nstop_time = 60\n");
  // 60 s in steps of at most 1e-7 s needs at least 6e8 major steps, which can be known without
  // running anything.
  const Outcome before = Plantsim(folder, {"run", scenario.string(), "-o", (folder / "a.csv").string(),
                                           "--set", "solver.max_step=1e-7"});
  EXPECT_EQ(before.status, 2) << before.err;
  EXPECT_TRUE(Contains(before.err, "--max-steps")) << before.err;
  EXPECT_TRUE(Contains(before.err, "solver.max_major_steps")) << before.err;
  EXPECT_EQ(Lines(before.err), 1U) << before.err;

  // The estimate (60 s over the default 1.2 s step) passes; a tight tolerance takes far more steps.
  const Outcome during = Plantsim(folder, {"run", scenario.string(), "-o", (folder / "b.csv").string(), "--max-steps", "60",
                                           "--set", "solver.rel_tol=1e-9", "--set",
                                           "inputs.rotor_e_cmd={type='sine',amplitude=5,omega=3,offset=5}"});
  EXPECT_EQ(during.status, 1) << during.err;
  EXPECT_TRUE(Contains(during.err, "the solver's own steps")) << during.err;
  EXPECT_TRUE(Contains(during.err, "b.partial.csv")) << during.err;
  // The absence of a.csv from this list also shows that the first, refused run wrote nothing.
  EXPECT_EQ(Others(folder, {"tr.toml", "b.partial.csv"}), std::vector<std::string>{});
}

TEST(Destinations, DevicesAndFifosAreWrittenThroughNeverReplaced) {
  TempFolder folder;
  const auto scenario = folder.Write("tr.toml", "block = 'TAVIRON'\nstop_time = 2\n");
  const auto fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing normally blocks until somebody opens it for reading, so the reader
  // needs its own thread, started before the command.
  std::thread reader([&] { received = ReadText(fifo); });
  const Outcome toFifo = Plantsim(folder, {"run", scenario.string(), "-o", fifo.string()});
  // Joining comes before any look at received, which the thread writes until the command closes
  // its end of the FIFO.
  reader.join();
  EXPECT_EQ(toFifo.status, 0) << toFifo.err;
  EXPECT_EQ(received.rfind("time,phi_e_deg", 0), 0U);
  // Renaming a finished temporary file over the destination would have turned it into a regular
  // file.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));

  // The skip leaves the test here, after the FIFO half has already been checked for any user.
  if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  const auto device = folder / "null";  // the same device as /dev/null, in a folder of our own
  ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
  const Outcome toDevice = Plantsim(folder, {"run", scenario.string(), "-o", device.string()});
  EXPECT_EQ(toDevice.status, 0) << toDevice.err;
  EXPECT_TRUE(std::filesystem::is_character_file(device));
  EXPECT_EQ(Others(folder, {"tr.toml", "fifo", "null"}), std::vector<std::string>{});
}

// Refusals before anything runs: exit status 2, one line, no output written.
TEST(Refusals, OutputsOntoInputsPathsOutOfTheScenarioFolderAndUntrustedModules) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "shared");
  folder.Write("shared/table.csv", "time,value\n0,1\n1,2\n");
  // Options beginning with @ stand for paths that are known only once the temporary folder exists;
  // the loop below fills them in.
  struct Case {
    const char* scenario;
    std::vector<std::string> options;
    const char* message;
  };
  // In the last row TOML turns its own escape into a real ESC byte inside the key. The message has
  // to show that byte as the four characters \x1b.
  const Case cases[] = {
      {"block = 'TAVIRON'\n", {"-o", "@scenario"}, "same file as the scenario"},
      {"block = 'TAVIRON'\n[inputs.rotor_e_cmd]\ntype = 'table'\nfile = 'table.csv'\n", {"-o", "@table"}, "same file as the table"},
      {"block = 'TAVIRON'\n", {"-o", "@png", "--plot", "@png"}, "same file"},
      {"block = 'TAVIRON'\n[output]\ncsv = '../escaped.csv'\n", {}, "key 'output.csv'"},
      {"block = 'TAVIRON'\n[output]\ncsv = '/tmp/absolute.csv'\n", {}, "key 'output.csv'"},
      {"block = 'TAVIRON'\n[output]\nplot = '../escaped.png'\n", {"-o", "@out"}, "key 'output.plot'"},
      {"block = './TAVIRON.so'\n", {"-o", "@out"}, "--block-path"},
      {"block = 'TAVIRON'\n\"x\\u001b[2Jy\" = 1\n", {"-o", "@out"}, "x\\x1b[2Jy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    // The scenario sits one level down so that an output such as ../escaped.csv would land in the
    // temporary folder, where the final Others check sees it.
    const auto scenario = folder.Write("shared/s.toml", c.scenario);
    std::vector<std::string> arguments{"run", scenario.string()};
    for (const std::string& option : c.options) {
      arguments.push_back(option == "@scenario" ? scenario.string()
                          : option == "@table"  ? (folder / "shared" / "table.csv").string()
                          : option == "@out"    ? (folder / "out.csv").string()
                          : option == "@png"    ? (folder / "out.png").string()
                                                : option);
    }
    const Outcome run = Plantsim(folder, arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_EQ(Lines(run.err), 1U) << run.err;
    // A raw ESC byte in the message could drive the user's terminal.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
    EXPECT_EQ(ReadText(folder / "shared" / "table.csv"), "time,value\n0,1\n1,2\n");
  }
  EXPECT_EQ(Others(folder, {"shared"}), std::vector<std::string>{});
}

TEST(TrustedModules, AModuleBesideAScenarioLoadsOnlyWhenTheUserAllowsIt) {
  TempFolder folder;
  std::filesystem::create_directory(folder / "shared");
  // A look-alike module beside the scenario: never loaded for a block given by name.
  folder.Write("shared/TAVIRON.so", "not a module");
  const auto byName = folder.Write("shared/by_name.toml", "block = 'TAVIRON'\nstop_time = 1\n");
  EXPECT_EQ(Plantsim(folder, {"run", byName.string(), "-o", (folder / "a.csv").string()}).status, 0);

  // copy_file reports an error when its target exists, so the fake module has to go before the
  // real one is copied in.
  std::filesystem::remove(folder / "shared" / "TAVIRON.so");
  // kModules is the lib folder next to the one holding the executable. The description file is
  // copied along with the module.
  for (const char* file : {"TAVIRON.so", "TAVIRON.toml"}) std::filesystem::copy_file(kModules / file, folder / "shared" / file);
  const auto byPath = folder.Write("shared/by_path.toml", "block = 'TAVIRON.so'\nstop_time = 1\n");
  const Outcome refused = Plantsim(folder, {"run", byPath.string(), "-o", (folder / "b.csv").string()});
  EXPECT_EQ(refused.status, 2) << refused.err;
  // The same scenario and output as the refused run; naming the folder with --block-path is the
  // only difference.
  const Outcome allowed = Plantsim(folder, {"run", byPath.string(), "-o", (folder / "b.csv").string(), "--block-path",
                                            (folder / "shared").string()});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  // Here the user types the module's path on the command line, and that is enough without
  // --block-path.
  const Outcome typed = Plantsim(folder, {"run", byPath.string(), "-o", (folder / "c.csv").string(), "--set",
                                          "block=" + (folder / "shared" / "TAVIRON.so").string()});
  EXPECT_EQ(typed.status, 0) << typed.err;
}

// Malformed command lines and unknown blocks: exit status 2, one line with the command's prefix.
TEST(CommandLine, ErrorsAreOneLineWithExitStatusTwo) {
  TempFolder folder;
  const auto scenario = folder.Write("tr.toml", "block = 'TAVIRON'\n");
  // The scenario itself is valid, so the rows that use it can fail only through their arguments.
  // The empty row is the command with no arguments at all.
  const std::vector<std::vector<std::string>> cases = {
      {"run"},
      {"run", scenario.string(), "--bogus"},
      {"run", scenario.string(), "--stop-time", "soon"},
      {"frobnicate"},
      {},
      {"info", "NO_SUCH_BLOCK"},
      {"run", folder.path().string()},
      // Empty values and counts below one: named briefly, never taken as the default.
      {"run", scenario.string(), "--stop-time", ""},
      {"run", scenario.string(), "--max-steps", "0"},
      {"sweep", scenario.string(), "--jobs", "-1"},
      {"sweep", scenario.string(), "--save-runs", ""},
      {"linearize", scenario.string(), "--at", ""},
  };
  for (const auto& arguments : cases) {
    // back() on an empty vector is undefined, hence the separate label for the row without
    // arguments.
    SCOPED_TRACE(arguments.empty() ? "(none)" : arguments.back());
    const Outcome run = Plantsim(folder, arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err.rfind("plantsim: ", 0), 0U) << run.err;
    EXPECT_EQ(Lines(run.err), 1U) << run.err;
  }
  EXPECT_TRUE(Contains(Plantsim(folder, {"run", folder.path().string()}).err, "not a file"));
  EXPECT_TRUE(Contains(Plantsim(folder, {"run", scenario.string(), "--max-steps", "0"}).err,
                       "--max-steps: expected a whole number of at least 1, not '0'"));
  EXPECT_EQ(Plantsim(folder, {"--help"}).status, 0);
}

}  // namespace
