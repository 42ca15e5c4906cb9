// Running a sweep: its cases checked, dealt to processes and threads in blocks, and streamed into the summary.
#include "cli/sweep_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "cli/atomic_file.h"
#include "cli/csv_writer.h"
#include "cli/gnuplot_process.h"
#include "cli/plot.h"
#include "cli/progress.h"
#include "cli/sweep_check.h"
#include "cli/sweep_crash.h"
#include "cli/sweep_ensemble.h"
#include "cli/sweep_feed.h"
#include "cli/sweep_identity.h"
#include "cli/sweep_journal.h"
#include "cli/sweep_metrics.h"
#include "cli/sweep_plot.h"
#include "cli/sweep_result.h"
#include "cli/sweep_summary.h"
#include "cli/sweep_wake.h"
#include "scenario/logged_signals.h"
#include "scenario/message_text.h"
#include "scenario/same_file.h"
#include "scenario/scenario_setup.h"
#include "scenario/sweep_plan.h"
#include "sim/engine.h"

namespace cli {

namespace {

// A warning for the user: to the caller's `warn`, else to standard error as the command prints it.
void Warn(const SweepRequest& request, const std::string& warning) {
  if (request.warn) {
    request.warn(warning);
  } else {
    fmt::print(stderr, "plantsim: warning: {}\n", warning);
  }
}

// The cases run in blocks of this many per process: the results of a block
// are all that waits for the summary, whatever the number of cases.
constexpr std::size_t kBlockCasesPerProcess = 4096;

// Case `index`'s saved run: case-N.csv, N counted from 1 and padded to the digits of the case count.
std::filesystem::path SavedRunPath(const std::filesystem::path& folder, std::size_t index, std::size_t cases) {
  return folder / fmt::format("case-{:0{}}.csv", index + 1, fmt::format("{}", cases).size());
}

// The temporary files of saved runs (".case-7.csv.Ab3dE9", their ".old"
// second names) that a process killed mid-sweep left behind, e.g. when mpirun
// ended the job. Only those names are touched; the sweep removes them before
// any of its own can exist (every process does so before the processes agree
// on the plan, and none runs a case before that).
void RemoveLeftTemporaries(const std::filesystem::path& folder) {
  static const std::regex kTemporary(R"(\.case-[0-9]+(\.partial)?\.csv\.[A-Za-z0-9]{6}(\.old)?)");
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;  // no folder yet: nothing was left
  for (const std::filesystem::directory_entry& entry : entries) {
    if (!std::regex_match(entry.path().filename().string(), kTemporary)) continue;
    // Regular files only, never through a link: a temporary is never a link.
    if (std::filesystem::is_regular_file(entry.symlink_status(error))) std::filesystem::remove(entry.path(), error);
  }
}

std::size_t OutputElements(const scenario::BlockDescription& description) {
  std::size_t count = 0;
  for (const scenario::NamedItem& output : description.outputs) count += static_cast<std::size_t>(output.width);
  return count;
}

// The rows of one run, to its metrics, to the ensemble's grid and, with
// --save-runs, to its CSV. The metrics and the grid read every output of a row
// (and the metrics the states, which a metric may need alone); a saved run
// keeps the case's output.signals, and the states only where it holds them.
class CaseRecorder final : public sim::Recorder {
 public:
  CaseRecorder(RunMetrics& metrics, std::optional<GridSampler>& grid, bool savedStates)
      : metrics_(metrics), grid_(grid), savedStates_(savedStates) {}
  void Record(double t, std::span<const double> outputs, std::span<const double> inputs,
              std::span<const double> states) override {
    metrics_.Record(t, outputs, inputs, states);
    if (grid_) grid_->Record(t, outputs);
    if (saved_ != nullptr) saved_->Record(t, outputs, inputs, savedStates_ ? states : std::span<const double>());
  }
  // From the registration on, once the saved run's file is made.
  void Save(sim::Recorder& saved) { saved_ = &saved; }

 private:
  RunMetrics& metrics_;
  std::optional<GridSampler>& grid_;
  bool savedStates_;
  sim::Recorder* saved_ = nullptr;
};

// The line a failed case's row shows: what the command would print after "plantsim: ".
std::string FailureLine(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const sim::BlockError& error) {
    return error.what();
  } catch (const sim::WorkLimitError& error) {
    return error.what();
  } catch (const sim::SimulationError& error) {
    return fmt::format("simulation failed: {}", error.what());
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& error) {
    return error.what();
  }
}

class CaseRunner {
 public:
  CaseRunner(const CheckedSweep& sweep, const SweepRequest& request, const EnsembleSettings* ensemble,
             const std::atomic<bool>* stop)
      : sweep_(sweep),
        request_(request),
        ensemble_(ensemble),
        stop_(stop),
        outputElements_(OutputElements(*sweep.block.description)) {}

  // The row of case `index`, made again from its values. Throws
  // sim::Interrupted at a stop request, and std::runtime_error when its
  // saved run cannot be written: neither is the case's own failure.
  CaseResult Run(std::size_t index, std::span<const scenario::SweepValue> values) const {
    const scenario::PreparedScenario prepared{
        scenario::ScenarioFile{}, sweep_.block,
        scenario::ParseScenario(scenario::CaseScenario(sweep_.plan, values), *sweep_.block.description)};
    const scenario::Scenario& scenario = prepared.scenario;
    const bool saving = request_.saveRuns.has_value();
    scenario::LoggedSignals logged(prepared.description(), scenario.output.signals, scenario.output.inputs,
                                   sweep_.plan.states);
    sim::SimulationOptions options = scenario::OptionsOf(scenario);
    options.recordInputs = saving && logged.recordInputs();
    const bool savedStates = saving && logged.recordStates();
    options.recordStates = savedStates || FollowsStates(sweep_.userMetrics);
    options.stopRequest = stop_;
    RunMetrics metrics(outputElements_, SetpointsOf(scenario, prepared.description()), scenario.startTime,
                       sweep_.userMetrics);
    std::optional<GridSampler> grid;
    if (ensemble_ != nullptr) grid.emplace(ensemble_->grid, outputElements_);
    std::optional<CsvWriter> csv;
    std::exception_ptr savedRunFailure;  // the saved run's file could not be made: not the case's failure
    CaseRecorder recorder(metrics, grid, savedStates);
    sim::BlockSetup setup = scenario::SetupOf(prepared, [&](const sim::BlockLayout&) {
      if (!saving) return;
      try {
        csv.emplace(SavedRunPath(*request_.saveRuns, index, sweep_.plan.caseCount), logged.Columns());
        recorder.Save(logged.Into(*csv));
      } catch (...) {
        savedRunFailure = std::current_exception();
        throw;
      }
    });
    CaseResult result{index, std::string(kCaseSucceeded), {}, {}};
    try {
      sim::Simulate(std::move(setup), options, recorder);
    } catch (const sim::Interrupted&) {
      throw;
    } catch (...) {
      if (savedRunFailure) std::rethrow_exception(savedRunFailure);
      result.status = FailureLine(std::current_exception());
      if (csv) csv->KeepPartial();  // the rows up to the failure, as `run` keeps them
      return result;
    }
    if (csv) csv->Commit();
    result.metrics = metrics.Values(sweep_.setpointPorts);
    if (grid) result.samples = grid->Values();
    return result;
  }

 private:
  const CheckedSweep& sweep_;
  const SweepRequest& request_;
  const EnsembleSettings* ensemble_;
  const std::atomic<bool>* stop_;
  std::size_t outputElements_;
};

// What an interrupted sweep's message adds when its journal stays.
std::string ResumeHint(const SweepJournal* journal) {
  if (journal == nullptr) return "";
  return fmt::format("; --resume continues from the journal '{}'", scenario::Shown(journal->path().string()));
}

// How far this process is through its share, over the blocks.
struct ShareProgress {
  CaseProgress bar;
  bool shown;
  std::size_t total;
  std::size_t done = 0;
};

// The threads of one process over its cases before `end`. The calling thread
// draws the progress bar and passes a stop request on, waking the threads
// that wait in a blocking call (a saved run's FIFO without a reader) until
// they end; a failure that is not a case's own stops the other threads too
// and is thrown here.
// Cases `finished` marks are not run and have no row; `journal` and `store`
// (rank 0's) take each case that succeeds as it ends, so that its samples
// never wait in a row.
std::vector<CaseResult> RunBlock(const CheckedSweep& sweep, const SweepRequest& request, CaseFeed& feed,
                                 std::size_t begin, std::size_t end, const SweepProcesses& processes, int threads,
                                 const std::atomic<bool>* userStop, ShareProgress& progress,
                                 const std::string& finished, SweepJournal* journal, const EnsembleSettings* ensemble,
                                 EnsembleStore* store) {
  std::atomic<bool> stop{false};
  const CaseRunner runner(sweep, request, ensemble, &stop);
  // The rows of this process's cases in the block, made here before the
  // threads start: a row a worker allocated would sit among its run's
  // short-lived memory and keep those pages from being used again.
  const auto rank = static_cast<std::size_t>(processes.rank()), count = static_cast<std::size_t>(processes.count());
  const std::size_t first = begin + (rank + count - begin % count) % count;
  std::vector<CaseResult> results(first < end ? (end - 1 - first) / count + 1 : 0);
  for (std::size_t slot = 0; slot < results.size(); ++slot) {
    results[slot].index = first + slot * count;
    results[slot].metrics.reserve(sweep.metricColumns.size());
  }
  std::mutex lock;
  WorkerWake wake;
  const std::exception_ptr failure = OnThreads(
      feed, end, threads, stop,
      [&](std::size_t index, const std::vector<scenario::SweepValue>& values) {
        if (finished[index] != '\0') {
          const std::lock_guard guard(lock);
          ++progress.done;
          return;
        }
        CaseCrashReport::Running(index);
        try {
          CaseResult result = runner.Run(index, values);
          CaseCrashReport::Idle();
          if (result.status == kCaseSucceeded) {
            if (journal != nullptr) journal->Add(result);
            if (store != nullptr) {
              store->Add(index, result.samples);
              result.samples.clear();
            }
          }
          CaseResult& row = results[(index - first) / count];
          row.status = result.status;
          row.metrics.assign(result.metrics.begin(), result.metrics.end());
          row.samples = std::move(result.samples);
          const std::lock_guard guard(lock);
          ++progress.done;
        } catch (...) {
          CaseCrashReport::Idle();
          throw;
        }
      },
      [&](std::vector<std::thread>& pool) {
        if (userStop != nullptr && userStop->load()) stop = true;
        if (stop.load()) {
          for (std::thread& thread : pool) wake.Wake(thread);
        }
        if (progress.shown) {
          const std::lock_guard guard(lock);
          progress.bar.Update(progress.done);
        }
      });
  if (progress.shown) progress.bar.Update(progress.done);
  if (userStop != nullptr && userStop->load()) {
    progress.bar.Finish();
    throw SweepInterrupted(fmt::format("interrupted after {} of {} cases; no summary was written{}", progress.done,
                                       progress.total, ResumeHint(journal)));
  }
  if (failure) std::rethrow_exception(failure);
  std::erase_if(results, [&](const CaseResult& result) { return finished[result.index] != '\0'; });
  return results;
}

int Threads(const SweepRequest& request, const SweepProcesses& processes, std::size_t cases) {
  int threads = request.jobs.value_or(0);
  if (threads <= 0) {
    // Processes of one job on one machine share its cores.
    const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    threads = std::max(1, cores / std::max(1, processes.localCount()));
  }
  return static_cast<int>(std::clamp<std::size_t>(static_cast<std::size_t>(threads), 1, std::max<std::size_t>(cases, 1)));
}

std::filesystem::path SummaryPath(const SweepRequest& request, const scenario::SweepPlan& plan) {
  if (request.summary) return *request.summary;
  if (plan.summary) return *plan.summary;
  return request.sweep.stem().string() + ".csv";
}

// A summary or saved run that is the sweep file, its scenario or a table a
// case reads would destroy an input; links and hard links are seen through.
// Only saved runs that exist already are looked at: one stat each.
void RejectOutputsOntoInputs(const SweepRequest& request, const CheckedSweep& sweep,
                             const std::filesystem::path& summary,
                             const std::vector<std::pair<std::filesystem::path, std::string>>& others) {
  std::vector<std::pair<std::filesystem::path, std::string>> inputs{
      {request.sweep, "the sweep file"}, {sweep.plan.base.path, "the scenario"}};
  for (const std::filesystem::path& table : sweep.tables) inputs.emplace_back(table, "a table the cases read");
  const auto check = [&](const std::filesystem::path& output, std::string_view what) {
    for (const auto& [input, name] : inputs) {
      if (scenario::SameFile(output, input)) {
        throw scenario::ScenarioError(fmt::format("{} '{}' is the same file as {} '{}'", what,
                                                  scenario::Shown(output.string()), name,
                                                  scenario::Shown(input.string())));
      }
    }
  };
  check(summary, "the summary");
  for (const auto& [output, what] : others) {
    check(output, what);
    if (scenario::SameFile(output, summary) || output == summary) {
      throw scenario::ScenarioError(fmt::format("{} '{}' is the summary", what, scenario::Shown(output.string())));
    }
  }
  if (!request.saveRuns) return;
  const std::size_t cases = sweep.plan.caseCount;
  const auto sameRun = [&](const std::filesystem::path& run) {
    if (scenario::SameFile(run, summary)) return true;
    const auto normal = [](const std::filesystem::path& path) {
      return std::filesystem::absolute(path).lexically_normal();
    };
    return normal(run) == normal(summary);
  };
  // The summary named as one of the runs, whether or not it exists yet.
  const std::string name = summary.filename().string();
  const std::string_view prefix = "case-", suffix = ".csv";
  if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix)) {
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.find_first_not_of("0123456789") == std::string::npos && digits.size() <= 19) {
      const std::size_t number = std::stoull(digits);
      if (number >= 1 && number <= cases && sameRun(SavedRunPath(*request.saveRuns, number - 1, cases))) {
        throw scenario::ScenarioError(fmt::format("the summary '{}' is the same file as the saved run of case {}",
                                                  scenario::Shown(summary.string()), number));
      }
    }
  }
  for (std::size_t i = 0; i < cases; ++i) {
    const std::filesystem::path run = SavedRunPath(*request.saveRuns, i, cases);
    std::error_code error;
    if (std::filesystem::exists(run, error)) check(run, "the saved run");
  }
}

// What a process hands over for a failure of its own.
ProcessOutcome FailureOutcome(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const SweepInterrupted&) {
    return {ProcessOutcome::Kind::kInterrupted, {}, {}, {}};
  } catch (const scenario::ScenarioError& error) {
    return {ProcessOutcome::Kind::kMalformed, error.what(), {}, {}};
  } catch (...) {
    return {ProcessOutcome::Kind::kFailed, FailureLine(failure), {}, {}};
  }
}

// Throws for a process that could not go on.
void RejectFailed(const ProcessOutcome& outcome, const std::string& process) {
  switch (outcome.kind) {
    case ProcessOutcome::Kind::kResults:
      return;
    case ProcessOutcome::Kind::kMalformed:
      throw scenario::ScenarioError(outcome.message);
    case ProcessOutcome::Kind::kFailed:
      throw std::runtime_error(fmt::format("{} failed: {}; no summary was written", process, outcome.message));
    case ProcessOutcome::Kind::kInterrupted:
      throw std::runtime_error(fmt::format("{} was interrupted; no summary was written", process));
  }
}

std::string ProcessName(std::size_t rank, std::size_t count) { return fmt::format("process {} of {}", rank, count); }

// Throws unless every process checked the plan process 0 checked.
void RejectOtherPlans(const std::vector<std::string>& outcomes, const PlanIdentity& mine) {
  for (std::size_t rank = 0; rank < outcomes.size(); ++rank) {
    const ProcessOutcome outcome = Decode(outcomes[rank]);
    const std::string process = ProcessName(rank, outcomes.size());
    RejectFailed(outcome, process);
    if (const std::string differences = Differences(mine, "process 0", outcome.plan, fmt::format("process {}", rank));
        !differences.empty()) {
      throw std::runtime_error(
          fmt::format("{} does not run the sweep process 0 runs (no case ran); what differs: {}", process, differences));
    }
  }
}

// The rows of cases [begin, end) from the journal and the outcomes of all processes; throws
// for a process that failed or a case without its row, so a summary is never short.
std::vector<CaseResult> Collect(const std::vector<std::string>& outcomes, std::size_t begin, std::size_t end,
                                std::vector<CaseResult> journaled) {
  std::vector<CaseResult> results(end - begin);
  std::vector<bool> filled(end - begin, false);
  for (CaseResult& result : journaled) {
    filled[result.index - begin] = true;
    results[result.index - begin] = std::move(result);
  }
  for (std::size_t rank = 0; rank < outcomes.size(); ++rank) {
    ProcessOutcome outcome = Decode(outcomes[rank]);
    const std::string process = ProcessName(rank, outcomes.size());
    RejectFailed(outcome, process);
    for (CaseResult& result : outcome.results) {
      if (result.index < begin || result.index >= end || result.index % outcomes.size() != rank ||
          filled[result.index - begin]) {
        throw std::runtime_error(fmt::format("{} sent a result for case {}, which is not its own", process,
                                             result.index + 1));
      }
      filled[result.index - begin] = true;
      results[result.index - begin] = std::move(result);
    }
  }
  if (const auto missing = std::find(filled.begin(), filled.end(), false); missing != filled.end()) {
    const auto index = begin + static_cast<std::size_t>(missing - filled.begin());
    throw std::runtime_error(fmt::format("no result for case {}; no summary was written", index + 1));
  }
  return results;
}

// The rows of a block appended to the summary, in case order, a buffer at a
// time; returns how many of them are failed cases.
std::size_t WriteRows(AtomicFile& summary, const CheckedSweep& sweep, scenario::CaseGenerator& rows,
                      const std::vector<CaseResult>& results, HeatMap* heat) {
  constexpr std::size_t kBuffer = std::size_t{1} << 16;
  std::string text;
  std::size_t failed = 0;
  for (const CaseResult& result : results) {
    if (result.status != kCaseSucceeded) ++failed;
    const std::vector<scenario::SweepValue> values = rows.Next();
    if (heat != nullptr) heat->Add(result, values);
    text += SummaryRow(result, values, sweep.metricColumns.size());
    if (text.size() >= kBuffer) {
      summary.Write(text.data(), text.size());
      text.clear();
    }
  }
  summary.Write(text.data(), text.size());
  return failed;
}

// The journal beside the summary: the one to resume, or a new one. A summary
// written through (standard output, a pipe, a device) has none.
std::unique_ptr<SweepJournal> OpenJournal(const SweepRequest& request, const CheckedSweep& sweep,
                                          const AtomicFile& summary) {
  if (summary.writesThrough()) {
    if (request.resume) {
      throw scenario::ScenarioError(
          fmt::format("the summary '{}' is not a file, so the sweep keeps no journal to "
                      "resume from",
                      scenario::Shown(summary.destination().string())));
    }
    return nullptr;
  }
  Digest plan;
  for (const auto& [name, value] : sweep.identity) {
    plan.Bytes(name);
    plan.Bytes(value);
  }
  auto journal = std::make_unique<SweepJournal>(SweepJournal::Beside(summary.destination()), plan.Hex(),
                                                sweep.plan.caseCount, request.resume);
  if (request.resume && !journal->found()) {
    Warn(request, fmt::format("no journal '{}' to resume from; every case runs",
                              scenario::SafeLine(journal->path().string())));
  }
  return journal;
}

}  // namespace

SweepOutcome RunSweep(const SweepRequest& request, SweepProcesses& processes, const std::atomic<bool>* stopRequest) {
  const bool writer = processes.rank() == 0;
  // Every process reaches every exchange, failed or not, so that none waits
  // for another forever. A failure of another process is rank 0's to
  // report: ended with an error of its own, that process would have the
  // launcher stop rank 0 before it could say what failed.
  const auto agree = [&](const ProcessOutcome& mine, const std::exception_ptr& own, const auto& judge) {
    const std::vector<std::string> outcomes = processes.Gather(Encode(mine));
    std::exception_ptr verdict = own;
    if (writer && !verdict) {
      try {
        judge(outcomes);
      } catch (...) {
        verdict = std::current_exception();
      }
    }
    if (processes.Broadcast(!verdict)) return true;
    if (writer) std::rethrow_exception(verdict);
    return false;
  };

  std::optional<CheckedSweep> sweep;
  // On rank 0, the outputs are staged before any case runs, so that a bad destination fails first.
  std::optional<AtomicFile> summary, ensembleFile, plot;
  std::optional<EnsembleSettings> ensemble;
  std::optional<EnsembleStore> store;  // rank 0's
  std::optional<HeatMap> heat;         // rank 0's
  {
    ProcessOutcome checked;
    std::exception_ptr own;
    try {
      sweep.emplace(Check(request, Threads(request, processes, std::numeric_limits<std::size_t>::max()), stopRequest));
      const std::filesystem::path summaryPath = SummaryPath(request, sweep->plan);
      ensemble = ReadEnsemble(request, *sweep, summaryPath);
      std::vector<std::pair<std::filesystem::path, std::string>> outputs;
      if (ensemble) {
        // Every process reads its cases on the same grid.
        sweep->identity.emplace_back("the ensemble", EnsembleFacts(*ensemble));
        if (ensemble->csv) outputs.emplace_back(*ensemble->csv, "the ensemble");
      }
      if (request.plot) outputs.emplace_back(*request.plot, "the plot");
      RejectOutputsOntoInputs(request, *sweep, summaryPath, outputs);
      if (request.saveRuns) RemoveLeftTemporaries(*request.saveRuns);
      if (writer) {
        for (const std::string& warning : sweep->warnings) Warn(request, warning);
        summary.emplace(summaryPath);
        const std::string header = SummaryHeader(sweep->plan, sweep->metricColumns);
        summary->Write(header.data(), header.size());
        if (ensemble) {
          if (ensemble->csv && summary->writesThrough()) {
            throw scenario::ScenarioError(fmt::format(
                "the ensemble is written beside the summary, and the summary '{}' is not a file: name one with -o",
                scenario::Shown(summaryPath.string())));
          }
          store.emplace(*ensemble, sweep->plan.caseCount);
          if (ensemble->csv) ensembleFile.emplace(*ensemble->csv);
          if (ensemble->heatMap) heat.emplace(sweep->plan, *ensemble->heatMap, *ensemble->heatColumn);
        }
        if (request.plot) {
          plot.emplace(*request.plot);
          CheckGnuplot();
        }
      }
      checked.plan = sweep->identity;
    } catch (...) {
      own = std::current_exception();
      checked = FailureOutcome(own);
    }
    if (!agree(checked, own, [&](const auto& outcomes) { RejectOtherPlans(outcomes, sweep->identity); })) return {};
  }

  const std::size_t total = sweep->plan.caseCount;
  // Rank 0 keeps the journal and tells every process which cases it holds.
  std::unique_ptr<SweepJournal> journal;
  std::string finished;
  {
    std::exception_ptr own;
    if (writer) {
      try {
        journal = OpenJournal(request, *sweep, *summary);
        finished = journal ? "J" + journal->finished() : "J" + std::string(total, '\0');
      } catch (...) {
        own = std::current_exception();
      }
    }
    finished = processes.Broadcast(finished);
    if (own) std::rethrow_exception(own);
    if (finished.empty()) return {};
    finished.erase(0, 1);
  }
  const auto rank = static_cast<std::size_t>(processes.rank()), count = static_cast<std::size_t>(processes.count());
  const std::size_t share = total / count + (rank < total % count ? 1 : 0);
  const int threads = Threads(request, processes, share);
  CaseFeed feed(sweep->plan, rank, count);
  scenario::CaseGenerator rows(sweep->plan);  // rank 0's, for the values each row shows
  ShareProgress progress{CaseProgress(share), writer, share};
  const CaseCrashReport crashes;
  std::size_t failed = 0;  // on rank 0
  for (std::size_t begin = 0; begin < total; begin += kBlockCasesPerProcess * count) {
    const std::size_t end = std::min(total, begin + kBlockCasesPerProcess * count);
    ProcessOutcome part;
    std::exception_ptr own;
    try {
      part.results = RunBlock(*sweep, request, feed, begin, end, processes, threads, stopRequest, progress, finished,
                              journal.get(), ensemble ? &*ensemble : nullptr, store ? &*store : nullptr);
    } catch (...) {
      own = std::current_exception();
      part = FailureOutcome(own);
    }
    const auto write = [&](const std::vector<std::string>& outcomes) {
      std::vector<CaseResult> results =
          Collect(outcomes, begin, end, journal ? journal->Read(begin, end) : std::vector<CaseResult>{});
      // The other processes' cases join the journal as their block arrives.
      for (const CaseResult& result : results) {
        if (journal && result.index % count != 0 && finished[result.index] == '\0' && result.status == kCaseSucceeded) {
          journal->Add(result);
        }
      }
      // Rank 0's own cases are in the store already; the journal's and the other processes' join it here.
      if (store) {
        for (CaseResult& result : results) {
          if (result.status == kCaseSucceeded && !result.samples.empty()) store->Add(result.index, result.samples);
          result.samples = {};
        }
      }
      failed += WriteRows(*summary, *sweep, rows, results, heat ? &*heat : nullptr);
    };
    if (!agree(part, own, write)) return {};
  }
  progress.bar.Finish();
  std::exception_ptr own;
  if (writer) {
    try {
      summary->Finish();
      std::vector<AtomicFile*> outputs{&*summary};
      if (store) {
        const std::string statistics = store->Csv();
        if (ensembleFile) {
          ensembleFile->Write(statistics.data(), statistics.size());
          ensembleFile->Finish();
          outputs.push_back(&*ensembleFile);
        }
        if (plot) {
          const std::string title = fmt::format("plantsim sweep {}", request.sweep.filename().string());
          DrawScript(SweepPlotScript(plot->temporary(), PlotsSvg(*plot), title, *ensemble, statistics,
                                     store->Drawable(), heat ? &*heat : nullptr),
                     *plot);
          outputs.push_back(&*plot);
        }
      }
      // The last moment an interrupt can keep the summary from being replaced.
      if (stopRequest != nullptr && stopRequest->load()) {
        throw SweepInterrupted("interrupted; no summary was written" + ResumeHint(journal.get()));
      }
      CommitTogether(outputs);
      if (journal) journal->Remove();
    } catch (...) {
      own = std::current_exception();
    }
  }
  // Every process learns how the sweep ended (the count, or that process 0
  // could not commit the summary) before it ends, so none ends before process 0 has.
  const std::string counted = processes.Broadcast(own ? std::string() : EncodeCount(failed));
  if (own) std::rethrow_exception(own);
  if (counted.empty()) return {};
  SweepOutcome outcome{true, total, static_cast<std::size_t>(DecodeCount(counted)), SummaryPath(request, sweep->plan)};
  return outcome;
}

}  // namespace cli
