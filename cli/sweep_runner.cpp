// Running a sweep: its cases prepared, dealt to processes and threads, and gathered into the summary.
#include "cli/sweep_runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include "cli/atomic_file.h"
#include "cli/csv_writer.h"
#include "cli/progress.h"
#include "cli/sweep_crash.h"
#include "cli/sweep_metrics.h"
#include "cli/sweep_result.h"
#include "cli/sweep_summary.h"
#include "scenario/message_text.h"
#include "scenario/run_layout.h"
#include "scenario/same_file.h"
#include "scenario/scenario_setup.h"
#include "scenario/sweep_plan.h"
#include "sim/engine.h"

namespace cli {

namespace {

// "kp = 0.3, kd = 0.1": a case's values, for messages.
std::string CaseValues(const scenario::SweepPlan& plan, std::size_t index) {
  std::string text;
  for (std::size_t k = 0; k < plan.keys.size(); ++k) {
    text += fmt::format("{}{} = {}", text.empty() ? "" : ", ", plan.keys[k], ValueText(*plan.cases[index][k]));
  }
  return text;
}

// Every case parsed against the block's description, before any runs: a
// value the scenario refuses makes the sweep malformed, naming the case.
struct PreparedSweep {
  scenario::SweepPlan plan;
  scenario::LoadedBlock block;
  std::vector<scenario::Scenario> scenarios;
  std::vector<std::size_t> setpointPorts;  // input ports with a PID set point in some case
  std::vector<std::string> metricColumns;
  std::vector<std::string> warnings;       // each once
};

// Every case is checked before any runs; a stop request ends that too.
PreparedSweep Prepare(const SweepRequest& request, const std::atomic<bool>* stopRequest) {
  PreparedSweep sweep{scenario::ReadSweepPlan(request.sweep), {}, {}, {}, {}, {}};
  scenario::ApplyOverrides(sweep.plan.base, request.overrides);
  const std::size_t total = sweep.plan.cases.size();
  std::set<std::size_t> setpointPorts;
  std::set<std::string> warnings;
  for (std::size_t i = 0; i < total; ++i) {
    if (stopRequest != nullptr && stopRequest->load(std::memory_order_relaxed)) {
      throw SweepInterrupted(fmt::format("interrupted while checking case {} of {}; no summary was written", i + 1,
                                         total));
    }
    try {
      scenario::ScenarioFile file = scenario::CaseScenario(sweep.plan, i);
      if (i == 0) {
        scenario::PreparedScenario first = scenario::PrepareScenario(std::move(file), request.blockPath);
        sweep.block = std::move(first.block);
        sweep.scenarios.push_back(std::move(first.scenario));
      } else {
        sweep.scenarios.push_back(scenario::ParseScenario(file, *sweep.block.description));
      }
    } catch (const scenario::ScenarioError& error) {
      throw scenario::ScenarioError(fmt::format("{}: case {} ({}): {}", scenario::Shown(request.sweep.string()), i + 1,
                                                scenario::Shown(CaseValues(sweep.plan, i)), error.what()));
    }
    for (const SetpointTrack& track : SetpointsOf(sweep.scenarios.back(), *sweep.block.description)) {
      setpointPorts.insert(track.inputPort);
    }
    for (std::string& warning : sweep.scenarios.back().warnings) {
      if (warnings.insert(warning).second) sweep.warnings.push_back(std::move(warning));
    }
  }
  sweep.setpointPorts.assign(setpointPorts.begin(), setpointPorts.end());
  sweep.metricColumns = MetricColumns(*sweep.block.description, sweep.setpointPorts);
  return sweep;
}

// Case `index`'s saved run: case-N.csv, N counted from 1 and padded to the digits of the case count.
std::filesystem::path SavedRunPath(const std::filesystem::path& folder, std::size_t index, std::size_t cases) {
  return folder / fmt::format("case-{:0{}}.csv", index + 1, fmt::format("{}", cases).size());
}

std::size_t OutputElements(const scenario::BlockDescription& description) {
  std::size_t count = 0;
  for (const scenario::NamedItem& output : description.outputs) count += static_cast<std::size_t>(output.width);
  return count;
}

// The rows of one run, to its metrics and, with --save-runs, to its CSV.
class CaseRecorder final : public sim::Recorder {
 public:
  CaseRecorder(RunMetrics& metrics, std::optional<CsvWriter>& csv) : metrics_(metrics), csv_(csv) {}
  void Record(double t, std::span<const double> outputs, std::span<const double> states) override {
    metrics_.Record(t, outputs, states);
    if (csv_) csv_->Record(t, outputs, states);
  }

 private:
  RunMetrics& metrics_;
  std::optional<CsvWriter>& csv_;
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
  CaseRunner(const PreparedSweep& sweep, const SweepRequest& request, const std::atomic<bool>* stop)
      : sweep_(sweep), request_(request), stop_(stop), outputElements_(OutputElements(*sweep.block.description)) {}

  // The case's row. Throws sim::Interrupted at a stop request, and
  // std::runtime_error when its saved run cannot be written: neither is the
  // case's own failure.
  CaseResult Run(std::size_t index) const {
    const scenario::Scenario& scenario = sweep_.scenarios[index];
    const scenario::PreparedScenario prepared{scenario::ScenarioFile{}, sweep_.block, scenario};
    const bool saving = request_.saveRuns.has_value();
    sim::SimulationOptions options = scenario::OptionsOf(scenario);
    options.recordStates = saving && sweep_.plan.states;
    options.stopRequest = stop_;
    RunMetrics metrics(outputElements_, SetpointsOf(scenario, prepared.description()), scenario.startTime);
    std::optional<CsvWriter> csv;
    std::exception_ptr savedRunFailure;  // the saved run's file could not be made: not the case's failure
    CaseRecorder recorder(metrics, csv);
    sim::BlockSetup setup = scenario::SetupOf(prepared, [&](const sim::BlockLayout& layout) {
      if (!saving) return;
      try {
        csv.emplace(SavedRunPath(*request_.saveRuns, index, sweep_.plan.cases.size()),
                    scenario::CsvColumns(prepared.description(), layout, options.recordStates));
      } catch (...) {
        savedRunFailure = std::current_exception();
        throw;
      }
    });
    CaseResult result{index, "ok", {}};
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
    return result;
  }

 private:
  const PreparedSweep& sweep_;
  const SweepRequest& request_;
  const std::atomic<bool>* stop_;
  std::size_t outputElements_;
};

// The threads of one process over its share of the cases. The calling thread
// draws the progress bar and passes a stop request on; a failure that is not
// a case's own stops the other threads too and is thrown here.
std::vector<CaseResult> RunShare(const PreparedSweep& sweep, const SweepRequest& request,
                                 const std::vector<std::size_t>& share, int threads,
                                 const std::atomic<bool>* userStop, bool showProgress) {
  std::atomic<bool> stop{false};
  const CaseRunner runner(sweep, request, &stop);
  std::vector<CaseResult> results(share.size());
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::condition_variable changed;
  std::size_t done = 0;
  int running = threads;
  std::exception_ptr failure;

  const auto work = [&] {
    for (std::size_t slot; !stop.load() && (slot = next.fetch_add(1)) < share.size();) {
      try {
        CaseCrashReport::Running(share[slot]);
        results[slot] = runner.Run(share[slot]);
        CaseCrashReport::Idle();
      } catch (...) {
        CaseCrashReport::Idle();
        const std::lock_guard guard(lock);
        if (!failure) failure = std::current_exception();
        stop = true;
        break;
      }
      const std::lock_guard guard(lock);
      ++done;
      changed.notify_one();
    }
    const std::lock_guard guard(lock);
    --running;
    changed.notify_one();
  };

  CaseProgress progress(share.size());
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  {
    std::unique_lock guard(lock);
    while (running > 0) {
      changed.wait_for(guard, std::chrono::milliseconds(100));
      if (userStop != nullptr && userStop->load()) stop = true;
      if (showProgress) progress.Update(done);
    }
  }
  for (std::thread& thread : pool) thread.join();
  progress.Finish();
  if (userStop != nullptr && userStop->load()) {
    throw SweepInterrupted(fmt::format("interrupted after {} of {} cases; no summary was written", done, share.size()));
  }
  if (failure) std::rethrow_exception(failure);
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
void RejectOutputsOntoInputs(const SweepRequest& request, const PreparedSweep& sweep,
                             const std::filesystem::path& summary) {
  std::vector<std::pair<std::filesystem::path, std::string>> inputs{
      {request.sweep, "the sweep file"}, {sweep.plan.base.path, "the scenario"}};
  std::set<std::filesystem::path> tables;
  for (const scenario::Scenario& scenario : sweep.scenarios)
    tables.insert(scenario.tables.begin(), scenario.tables.end());
  for (const std::filesystem::path& table : tables) inputs.emplace_back(table, "a table the cases read");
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
  if (!request.saveRuns) return;
  const std::size_t cases = sweep.plan.cases.size();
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

// What this process did, as an outcome for rank 0, and the failure to
// rethrow here (null when it finished).
struct OwnPart {
  ProcessOutcome outcome;
  std::exception_ptr failure;
};

// On rank 0 the summary is staged before any case runs, so that a
// destination that cannot be written fails the sweep before the work.
OwnPart RunOwnPart(const SweepRequest& request, const SweepProcesses& processes,
                   const std::atomic<bool>* stopRequest, std::optional<PreparedSweep>& sweep,
                   std::optional<AtomicFile>& summary) {
  OwnPart part;
  try {
    sweep.emplace(Prepare(request, stopRequest));
    RejectOutputsOntoInputs(request, *sweep, SummaryPath(request, sweep->plan));
    if (processes.rank() == 0) {
      for (const std::string& warning : sweep->warnings) fmt::print(stderr, "plantsim: warning: {}\n", warning);
      summary.emplace(SummaryPath(request, sweep->plan));
    }
    std::vector<std::size_t> share;
    const auto count = static_cast<std::size_t>(processes.count());
    for (std::size_t i = static_cast<std::size_t>(processes.rank()); i < sweep->plan.cases.size(); i += count) {
      share.push_back(i);
    }
    const CaseCrashReport crashes;
    part.outcome.results = RunShare(*sweep, request, share, Threads(request, processes, share.size()), stopRequest,
                                    processes.rank() == 0);
  } catch (...) {
    part.failure = std::current_exception();
    try {
      throw;
    } catch (const SweepInterrupted&) {
      part.outcome.kind = ProcessOutcome::Kind::kInterrupted;
    } catch (const scenario::ScenarioError& error) {
      part.outcome = {ProcessOutcome::Kind::kMalformed, error.what(), {}};
    } catch (...) {
      part.outcome = {ProcessOutcome::Kind::kFailed, FailureLine(part.failure), {}};
    }
  }
  return part;
}

// Every case's row from the outcomes of all processes; throws for a process
// that failed or a case without a row, so a summary is never short.
std::vector<CaseResult> Collect(const std::vector<std::string>& outcomes, std::size_t total) {
  std::vector<CaseResult> results(total);
  std::vector<bool> filled(total, false);
  for (std::size_t rank = 0; rank < outcomes.size(); ++rank) {
    ProcessOutcome outcome = Decode(outcomes[rank]);
    const std::string process = fmt::format("process {} of {}", rank, outcomes.size());
    switch (outcome.kind) {
      case ProcessOutcome::Kind::kResults:
        break;
      case ProcessOutcome::Kind::kMalformed:
        throw scenario::ScenarioError(outcome.message);
      case ProcessOutcome::Kind::kFailed:
        throw std::runtime_error(fmt::format("{} failed: {}; no summary was written", process, outcome.message));
      case ProcessOutcome::Kind::kInterrupted:
        throw std::runtime_error(fmt::format("{} was interrupted; no summary was written", process));
    }
    for (CaseResult& result : outcome.results) {
      if (result.index >= total || filled[result.index]) {
        throw std::runtime_error(fmt::format("{} sent a result for case {}, which is not its own", process,
                                             result.index + 1));
      }
      filled[result.index] = true;
      results[result.index] = std::move(result);
    }
  }
  if (const auto missing = std::find(filled.begin(), filled.end(), false); missing != filled.end()) {
    const auto index = static_cast<std::size_t>(missing - filled.begin());
    throw std::runtime_error(fmt::format("no result for case {}; no summary was written", index + 1));
  }
  return results;
}

}  // namespace

void RunSweep(const SweepRequest& request, SweepProcesses& processes, const std::atomic<bool>* stopRequest) {
  std::optional<PreparedSweep> sweep;
  std::optional<AtomicFile> summary;
  OwnPart own = RunOwnPart(request, processes, stopRequest, sweep, summary);
  // Every process reaches the gathering, failed or not, so that none waits for another forever.
  const std::vector<std::string> outcomes = processes.Gather(Encode(own.outcome));
  // A failure of another process is rank 0's to report: ended with an error
  // of its own, that process would have the launcher stop rank 0 before it
  // could say what failed.
  if (processes.rank() != 0) return;
  if (own.failure) std::rethrow_exception(own.failure);

  const std::vector<CaseResult> results = Collect(outcomes, sweep->plan.cases.size());
  const std::string text = SummaryCsv(sweep->plan, sweep->metricColumns, results);
  summary->Write(text.data(), text.size());
  summary->Finish();
  // The last moment an interrupt can keep the summary from being replaced.
  if (stopRequest != nullptr && stopRequest->load()) throw SweepInterrupted("interrupted; no summary was written");
  summary->Commit();
}

}  // namespace cli
