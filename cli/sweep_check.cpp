// Checking every case of a sweep: made, parsed against the block, and what they share gathered.
#include "cli/sweep_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "cli/sweep_feed.h"
#include "cli/sweep_metrics.h"
#include "cli/sweep_summary.h"
#include "scenario/message_text.h"
#include "scenario/scenario_error.h"
#include "scenario/scenario_setup.h"

namespace cli {

namespace {

// "kp = 0.3, kd = 0.1": a case's values, for messages.
std::string CaseValues(const scenario::SweepPlan& plan, std::span<const scenario::SweepValue> values) {
  std::string text;
  for (std::size_t k = 0; k < plan.keys.size(); ++k) {
    text += fmt::format("{}{} = {}", text.empty() ? "" : ", ", plan.keys[k], ValueText(*values[k]));
  }
  return text;
}

// Every column the summary may have besides the user metrics: a metric named
// like one would make two columns of one name.
std::vector<std::string> TakenColumns(const scenario::SweepPlan& plan, const scenario::BlockDescription& description) {
  std::vector<std::size_t> everyPort(description.inputs.size());
  for (std::size_t port = 0; port < everyPort.size(); ++port) everyPort[port] = port;
  std::vector<std::string> taken = MetricColumns(description, everyPort);
  taken.insert(taken.end(), plan.keys.begin(), plan.keys.end());
  taken.insert(taken.end(), {"case", "status"});
  return taken;
}

// The first case that fails its check, by case number (the threads check
// cases out of order; every case before a failing one was taken before it).
struct FirstRefusal {
  std::size_t index = std::numeric_limits<std::size_t>::max();
  std::exception_ptr error;
};

}  // namespace

CheckedSweep Check(const SweepRequest& request, int threads, const std::atomic<bool>* stopRequest) {
  CheckedSweep sweep{scenario::ReadSweepPlan(request.sweep), {}, {}, {}, {}, {}, {}, {}};
  scenario::ApplyOverrides(sweep.plan.base, request.overrides);
  const std::size_t total = sweep.plan.caseCount;
  Digest values;
  CaseFeed feed(sweep.plan, 0, 1, &values);
  std::mutex lock;  // over what the threads find
  std::set<std::size_t> setpointPorts;
  std::map<std::string, std::size_t> warnings;  // each with the first case that gives it
  FirstRefusal refusal;
  const auto check = [&](std::size_t index, const std::vector<scenario::SweepValue>& caseValues) {
    scenario::Scenario scenario;
    try {
      scenario::ScenarioFile file = scenario::CaseScenario(sweep.plan, caseValues);
      if (index == 0) {
        scenario::PreparedScenario first = scenario::PrepareScenario(std::move(file), request.blockPath);
        sweep.block = std::move(first.block);
        scenario = std::move(first.scenario);
      } else {
        scenario = scenario::ParseScenario(file, *sweep.block.description);
      }
    } catch (const scenario::ScenarioError& error) {
      const std::lock_guard guard(lock);
      if (index < refusal.index) {
        refusal = {index, std::make_exception_ptr(scenario::ScenarioError(fmt::format(
                              "{}: case {} ({}): {}", scenario::Shown(request.sweep.string()), index + 1,
                              scenario::Shown(CaseValues(sweep.plan, caseValues)), error.what())))};
      }
      return;
    }
    const std::vector<SetpointTrack> setpoints = SetpointsOf(scenario, *sweep.block.description);
    const std::lock_guard guard(lock);
    for (const SetpointTrack& track : setpoints) setpointPorts.insert(track.inputPort);
    for (std::string& warning : scenario.warnings) {
      const auto [at, added] = warnings.emplace(std::move(warning), index);
      if (!added) at->second = std::min(at->second, index);
    }
    sweep.tables.insert(scenario.tables.begin(), scenario.tables.end());
  };
  const auto interrupted = [&] { return stopRequest != nullptr && stopRequest->load(std::memory_order_relaxed); };
  const auto stopped = [&] {
    return SweepInterrupted(fmt::format("interrupted while checking case {} of {}; no summary was written",
                                        std::min(feed.next() + 1, total), total));
  };
  // The first case loads the block, which the others are parsed against.
  std::optional<CaseFeed::Case> first = feed.Take(1);
  check(first->index, first->values);
  if (refusal.error) std::rethrow_exception(refusal.error);
  sweep.userMetrics =
      ReadUserMetrics(sweep.plan, *sweep.block.description, TakenColumns(sweep.plan, *sweep.block.description));
  std::atomic<bool> stop{false};
  const std::exception_ptr failure =
      OnThreads(feed, total, threads, stop, check, [&](std::vector<std::thread>&) {
        if (interrupted()) stop = true;
      });
  if (interrupted()) throw stopped();
  if (refusal.error) std::rethrow_exception(refusal.error);
  if (failure) std::rethrow_exception(failure);

  // The case list's file is read as the tables are: no output may replace it.
  if (sweep.plan.caseFile) sweep.tables.insert(*sweep.plan.caseFile);
  sweep.setpointPorts.assign(setpointPorts.begin(), setpointPorts.end());
  sweep.metricColumns = MetricColumns(*sweep.block.description, sweep.setpointPorts);
  for (const UserMetric& metric : sweep.userMetrics) sweep.metricColumns.push_back(metric.name);
  std::vector<std::pair<std::size_t, std::string>> ordered;
  for (auto& [warning, index] : warnings) ordered.emplace_back(index, warning);
  std::sort(ordered.begin(), ordered.end());
  for (auto& [index, warning] : ordered) sweep.warnings.push_back(std::move(warning));
  sweep.identity = IdentityOf(sweep.plan, *sweep.block.description, values.Hex(), sweep.tables,
                              request.saveRuns.has_value());
  return sweep;
}

}  // namespace cli
