// Reading and computing the metrics a sweep file defines.
#include "cli/sweep_user_metrics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "scenario/message_text.h"
#include "scenario/toml_reader.h"

namespace cli {

namespace {

// Stands for a metric without a value; the summary writes it as an empty field.
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// The one list of kind names: `ReadMetric` looks a kind up here and `KindNames` lists it in
// messages, so a new kind needs an entry here as well as a case in `AppendTo`.
constexpr std::pair<const char*, UserMetric::Kind> kKinds[] = {
    {"final", UserMetric::Kind::kFinal},
    {"min", UserMetric::Kind::kMin},
    {"max", UserMetric::Kind::kMax},
    {"time_of_min", UserMetric::Kind::kTimeOfMin},
    {"time_of_max", UserMetric::Kind::kTimeOfMax},
    {"iae", UserMetric::Kind::kIae},
    {"crossing", UserMetric::Kind::kCrossing},
    {"settling_time", UserMetric::Kind::kSettlingTime},
};

std::string KindNames() {
  std::string names;
  for (const auto& [name, kind] : kKinds) names += fmt::format("{}{}", names.empty() ? "" : ", ", name);
  return names;
}

// An output element (NAME, or NAME[i] of a wider port) or a state, by name; outputs first.
void FindSignal(scenario::TableReader& entry, const scenario::BlockDescription& description, UserMetric& metric) {
  const std::string signal = entry.RequiredString("signal", "the output or state the metric follows");
  // Counts elements across all output ports, giving the index into the flattened outputs. With
  // port a of width 1 and port b of width 3, b[1] is element 2.
  std::size_t offset = 0;
  std::string outputs;
  for (const scenario::NamedItem& output : description.outputs) {
    for (int i = 0; i < output.width; ++i, ++offset) {
      // A port of width 1 goes by its bare name; its name followed by [0] does not match.
      const std::string name = output.width == 1 ? output.name : fmt::format("{}[{}]", output.name, i);
      if (name == signal) {
        metric.element = offset;
        return;
      }
      // The names passed over are gathered for the error message, should nothing match.
      outputs += (outputs.empty() ? "" : ", ") + name;
    }
  }
  std::string states;
  for (std::size_t i = 0; i < description.states.size(); ++i) {
    if (description.states[i].name == signal) {
      // State indices start again at 0, so `element` means nothing without this flag, which tells
      // `Record` which span to index.
      metric.state = true;
      metric.element = i;
      return;
    }
    states += (states.empty() ? "" : ", ") + description.states[i].name;
  }
  entry.Fail("signal", fmt::format("the block has no output or state named '{}' (outputs: {}; states: {})",
                                   scenario::Shown(signal), outputs, states.empty() ? "none named" : states));
}

UserMetric ReadMetric(scenario::TableReader& metrics, const std::string& name,
                      const scenario::BlockDescription& description) {
  const toml::node* node = metrics.Node(name);
  const toml::table* table = node->as_table();
  if (table == nullptr) {
    metrics.Fail(name, fmt::format("expected a table {{ signal = \"NAME\", kind = \"...\" }}, found {}",
                                   scenario::Describe(*node)));
  }
  // The nested reader gets the full key name, so its errors point to the setting within this
  // metric.
  scenario::TableReader entry(metrics.file(), *table, metrics.KeyName(name));
  UserMetric metric;
  metric.name = name;
  const std::string kind = entry.RequiredString("kind", fmt::format("one of {}", KindNames()));
  const auto known = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) { return kind == k.first; });
  if (known == std::end(kKinds)) {
    // `Fail` throws, so `known` is a valid entry when it is dereferenced below.
    entry.Fail("kind", fmt::format("unknown kind '{}'; expected one of {}", scenario::Shown(kind), KindNames()));
  }
  metric.kind = known->second;
  FindSignal(entry, description, metric);
  // Each kind reads just the settings it uses, and the remaining kinds need nothing beyond
  // `signal` and `kind`.
  switch (metric.kind) {
    case UserMetric::Kind::kIae:
      metric.value = entry.RequiredNumber("value", "the value the signal is compared with");
      break;
    case UserMetric::Kind::kSettlingTime:
      metric.value = entry.RequiredNumber("value", "the value the signal settles at");
      metric.band = entry.RequiredNumber("band", "how far from `value` the signal may stay, in its units");
      // Written as a negated comparison so that NaN is refused too.
      if (!(metric.band >= 0.0)) entry.Fail("band", fmt::format("the band {} is negative", metric.band));
      break;
    case UserMetric::Kind::kCrossing:
      metric.value = entry.RequiredNumber("level", "the level whose first crossing is timed");
      // Without the key, `direction` stays 0 and a crossing either way counts.
      if (const std::optional<std::string> direction = entry.String("direction")) {
        if (*direction == "rising") {
          metric.direction = 1;
        } else if (*direction == "falling") {
          metric.direction = -1;
        } else {
          entry.Fail("direction",
                     fmt::format("expected \"rising\" or \"falling\", found \"{}\"", scenario::Shown(*direction)));
        }
      }
      break;
    default:
      break;
  }
  // Comes last, once the keys this kind uses have been read.
  entry.RejectUnknownKeys();
  return metric;
}

}  // namespace

std::vector<UserMetric> ReadUserMetrics(const scenario::SweepPlan& plan, const scenario::BlockDescription& description,
                                        std::span<const std::string> taken) {
  scenario::TableReader metrics(plan.sweepFile, plan.metrics(), "metrics");
  std::vector<UserMetric> read;
  // File order fixes the order of the metrics, and `AppendTo` later gives its values in that same
  // order.
  for (const auto& [key, node] : scenario::InFileOrder(plan.metrics())) {
    const std::string name(key->str());
    // The cast matters where `char` is signed: the bytes of a non-ASCII UTF-8 letter would be
    // negative and be taken for control characters.
    if (name.empty() ||
        std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
      metrics.Fail(name, "a metric's name is its column's: one line of text, not empty");
    }
    // Only the other columns need checking, since TOML does not allow the same key twice in one
    // table.
    if (std::find(taken.begin(), taken.end(), name) != taken.end()) {
      metrics.Fail(name, fmt::format("the summary already has a column '{}'", scenario::Shown(name)));
    }
    read.push_back(ReadMetric(metrics, name, description));
  }
  return read;
}

bool FollowsStates(std::span<const UserMetric> metrics) {
  return std::any_of(metrics.begin(), metrics.end(), [](const UserMetric& metric) { return metric.state; });
}

// `metrics_` is a view, so the caller's metrics must outlive this object. `tracks_` runs parallel
// to it: track m belongs to metric m.
UserMetricValues::UserMetricValues(std::span<const UserMetric> metrics, double startTime)
    : metrics_(metrics), startTime_(startTime), tracks_(metrics.size()) {}

void UserMetricValues::Record(double t, std::span<const double> outputs, std::span<const double> states) {
  // The first row seeds the minimum and maximum; compared with the initial 0.0, a signal that
  // stays above zero would report a minimum of 0.
  const bool first = rows_++ == 0;
  for (std::size_t m = 0; m < metrics_.size(); ++m) {
    const UserMetric& metric = metrics_[m];
    const std::span<const double> signals = metric.state ? states : outputs;
    // An index beyond the row, as when no states are passed, gives NaN instead of a read past the
    // end.
    const double y = metric.element < signals.size() ? signals[metric.element] : kUndefined;
    Track& track = tracks_[m];
    track.final = y;
    // The strict comparison keeps the earliest time of a repeated extremum: for 5, 3, 3 `minAt`
    // stays at the second row.
    if (first || y < track.min) {
      track.min = y;
      track.minAt = t;
    }
    if (first || y > track.max) {
      track.max = y;
      track.maxAt = t;
    }
    // A crossing needs a previous row to start from, and once one is found later ones are ignored.
    if (metric.kind == UserMetric::Kind::kCrossing && !first && !track.crossed) {
      // Reached from below or from above, the line between the rows meeting the level.
      const double level = metric.value, y0 = track.previousY;
      // The previous row must lie strictly on one side, while the new one may land on the level
      // itself. This also keeps `y - y0` from being zero in the division below. A NaN at either
      // end makes both tests false.
      const bool rising = y0 < level && y >= level, falling = y0 > level && y <= level;
      if ((rising && metric.direction >= 0) || (falling && metric.direction <= 0)) {
        track.crossed = true;
        // Linear interpolation between the two rows: from y = 0 at t = 1 to y = 4 at t = 2, level
        // 1 is crossed at 1 + 1 * (1 / 4) = 1.25.
        track.crossedAt = track.previousT + (t - track.previousT) * ((level - y0) / (y - y0));
      }
    }
    if (metric.kind == UserMetric::Kind::kIae || metric.kind == UserMetric::Kind::kSettlingTime) {
      // The error is passed with its sign. For an iae metric the band is still its default of 0,
      // since `ReadMetric` reads a band for settling times alone.
      track.error.Record(t, y - metric.value, metric.band);
    }
    // Updated last, because the crossing test above still needs the previous row.
    track.previousT = t;
    track.previousY = y;
  }
}

void UserMetricValues::AppendTo(std::vector<double>& values) const {
  for (std::size_t m = 0; m < metrics_.size(); ++m) {
    const Track& track = tracks_[m];
    // Without rows the tracks still hold their initial zeros, which would look like real results.
    // One value is still pushed per metric, so the columns stay aligned.
    if (rows_ == 0) {
      values.push_back(kUndefined);
      continue;
    }
    switch (metrics_[m].kind) {
      case UserMetric::Kind::kFinal:
        values.push_back(track.final);
        break;
      case UserMetric::Kind::kMin:
        values.push_back(track.min);
        break;
      case UserMetric::Kind::kMax:
        values.push_back(track.max);
        break;
      case UserMetric::Kind::kTimeOfMin:
        // Times are tracked as the run's own `t` and made relative here: a minimum at t = 12 in a
        // run that started at 10 is reported as 2.
        values.push_back(track.minAt - startTime_);
        break;
      case UserMetric::Kind::kTimeOfMax:
        values.push_back(track.maxAt - startTime_);
        break;
      case UserMetric::Kind::kIae:
        values.push_back(track.error.integral());
        break;
      case UserMetric::Kind::kCrossing:
        // `crossedAt` is meaningful only when `crossed` is set; a signal that never crosses leaves
        // the cell empty.
        values.push_back(track.crossed ? track.crossedAt - startTime_ : kUndefined);
        break;
      case UserMetric::Kind::kSettlingTime:
        values.push_back(track.error.settled() ? track.error.settledAt() - startTime_ : kUndefined);
        break;
    }
  }
}

}  // namespace cli
