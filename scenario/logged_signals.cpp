/*
 * Decides which columns a run logs and cuts each recorded row down to them. The constructor
 * resolves the requested names, or the flags for inputs and states, into element indices per
 * group, and keeps the matching names and units beside them. For a run, recordInputs and
 * recordStates say which groups are needed, and Into supplies the recorder to write to. If columns
 * must be dropped, that recorder is the nested Selecting, which picks the indexed elements of each
 * row and passes them on. Groups, indices and pick buffers share the order of LoggableSignals, so
 * a position in one holds for the others.
 */
#include "scenario/logged_signals.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "scenario/message_text.h"

namespace scenario {

namespace {

// The layout a run of the block must register (CheckAgainstDescription).
sim::BlockLayout DescribedLayout(const BlockDescription& description) {
  // Only the port widths and the number of states are filled in; everything else keeps its
  // default.
  sim::BlockLayout layout;
  const auto portOf = [](const NamedItem& item) {
    sim::PortLayout port;
    port.width = item.width;
    return port;
  };
  for (const NamedItem& item : description.inputs) layout.inputs.push_back(portOf(item));
  for (const NamedItem& item : description.outputs) layout.outputs.push_back(portOf(item));
  layout.continuousStates = static_cast<int>(description.states.size());
  return layout;
}

// Every(3) is {0, 1, 2}, and Every(0) is empty.
std::vector<std::size_t> Every(std::size_t count) {
  std::vector<std::size_t> all(count);
  std::iota(all.begin(), all.end(), std::size_t{0});
  return all;
}

}  // namespace

std::vector<SignalGroup> LoggableSignals(const BlockDescription& description) {
  const sim::BlockLayout layout = DescribedLayout(description);
  return {{SignalKind::kOutput, OutputElements(description, layout)},
          {SignalKind::kInput, InputElements(description, layout)},
          {SignalKind::kState, StateElements(description, layout)}};
}

std::vector<std::vector<std::size_t>> SelectSignals(const std::vector<SignalGroup>& groups,
                                                    std::span<const std::string> names) {
  // One list per group, even for a group nobody names, so callers can index the result by group.
  std::vector<std::vector<std::size_t>> kept(groups.size());
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string& name = names[n];
    // Searches only the names before this one, so the second occurrence is the one that throws. It
    // runs before the "time" exception, so "time" given twice is refused too.
    if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n), name) !=
        names.begin() + static_cast<std::ptrdiff_t>(n)) {
      throw std::invalid_argument(fmt::format("'{}' is named twice", Shown(name)));
    }
    if (name == "time") continue;
    bool found = false;
    // The search stops at the first group with the name, so an output wins over an input or state
    // called the same.
    for (std::size_t g = 0; g < groups.size() && !found; ++g) {
      const std::vector<std::string>& all = groups[g].signals.names;
      const auto at = std::find(all.begin(), all.end(), name);
      if (at == all.end()) continue;
      kept[g].push_back(static_cast<std::size_t>(at - all.begin()));
      found = true;
    }
    if (!found) {
      std::vector<std::string> known;
      for (const SignalGroup& group : groups) {
        for (const std::string& each : group.signals.names) known.push_back(fmt::format("'{}'", Shown(each)));
      }
      throw std::invalid_argument(
          fmt::format("unknown signal '{}' (the block's are {})", Shown(name), fmt::join(known, ", ")));
    }
  }
  // Restores element order after names given in another order: the third element named before the
  // first still yields {0, 2}. Columns and recorded values both follow this order.
  for (std::vector<std::size_t>& group : kept) std::sort(group.begin(), group.end());
  return kept;
}

LoggedSignals::LoggedSignals(const BlockDescription& description,
                             const std::optional<std::vector<std::string>>& signals, bool inputs, bool states) {
  const std::vector<SignalGroup> all = LoggableSignals(description);
  if (signals) {
    indices_ = SelectSignals(all, *signals);
  } else {
    for (const SignalGroup& group : all) {
      const bool logged = group.kind == SignalKind::kOutput || (group.kind == SignalKind::kInput && inputs) ||
                          (group.kind == SignalKind::kState && states);
      // A group that is not logged still gets an empty list, which keeps indices_ aligned with the
      // groups.
      indices_.push_back(logged ? Every(group.signals.names.size()) : std::vector<std::size_t>{});
    }
  }
  for (std::size_t g = 0; g < all.size(); ++g) {
    SignalGroup group{all[g].kind, {}};
    for (std::size_t i : indices_[g]) {
      group.signals.names.push_back(all[g].signals.names[i]);
      group.signals.units.push_back(all[g].signals.units[i]);
    }
    // A group logged in part needs picking; one left out whole the engine leaves out itself.
    const bool whole = indices_[g].size() == all[g].signals.names.size();
    // Outputs are excluded because only inputs and states have a record flag to switch them off.
    // If `signals` names just "time" and the block has outputs, they still have to be dropped by
    // picking.
    const bool leftOut = all[g].kind != SignalKind::kOutput && indices_[g].empty();
    // A single group that needs picking sends the whole row through Selecting.
    everyColumn_ = everyColumn_ && (whole || leftOut);
    kept_.push_back(std::move(group));
  }
}

// Walks the groups in the order in which Record passes its spans, so each name stands above its
// own values.
std::vector<std::string> LoggedSignals::Columns() const {
  std::vector<std::string> columns{"time"};
  for (const SignalGroup& group : kept_)
    columns.insert(columns.end(), group.signals.names.begin(), group.signals.names.end());
  return columns;
}

bool LoggedSignals::recordInputs() const { return !indices(SignalKind::kInput).empty(); }

bool LoggedSignals::recordStates() const { return !indices(SignalKind::kState).empty(); }

// The constructor stores a group for each of the three kinds, so the throw is reached only by a
// value outside the enumeration.
std::size_t LoggedSignals::Group(SignalKind kind) const {
  for (std::size_t g = 0; g < kept_.size(); ++g) {
    if (kept_[g].kind == kind) return g;
  }
  throw std::logic_error("no such group of signals");
}

sim::Recorder& LoggedSignals::Into(sim::Recorder& next) {
  if (everyColumn_) return next;
  // emplace destroys an earlier Selecting, so a reference from a previous call dangles once Into
  // is called again.
  return selecting_.emplace(*this, next);
}

// Each group has its own buffer because the three spans built in Record must all be valid at the
// same time.
LoggedSignals::Selecting::Selecting(const LoggedSignals& signals, sim::Recorder& next)
    : signals_(signals), next_(next), picked_(signals.indices_.size()) {}

// The spans in the groups' order.
void LoggedSignals::Selecting::Record(double t, std::span<const double> outputs, std::span<const double> inputs,
                                     std::span<const double> states) {
  next_.Record(t, Pick(SignalKind::kOutput, outputs), Pick(SignalKind::kInput, inputs),
               Pick(SignalKind::kState, states));
}

// The result views picked_, so it lasts until the next row overwrites that buffer. With indices
// {0, 2}, the values {5, 6, 7} become {5, 7}. A non-empty span must have the group's full width,
// as the indices are not checked against it.
std::span<const double> LoggedSignals::Selecting::Pick(SignalKind kind, std::span<const double> all) {
  const std::size_t group = signals_.Group(kind);
  std::vector<double>& picked = picked_[group];
  picked.clear();
  if (all.empty()) return {};  // a group the engine does not record
  for (std::size_t i : signals_.indices_[group]) picked.push_back(all[i]);
  return picked;
}

}  // namespace scenario
