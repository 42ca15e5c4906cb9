// Reading a sweep file and expanding its cases.
#include "scenario/sweep_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <utility>

#include "scenario/message_text.h"
#include "scenario/physical_path.h"
#include "scenario/toml_reader.h"

namespace scenario {

namespace {

// More cases than this are refused before anything runs: a typo in a count
// should not fill the disk or the memory.
constexpr std::size_t kMaxCases = 10'000'000;

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  return folder.empty() ? "." : folder;
}

SweepValue Clone(const toml::node& node) {
  return node.visit(
      [](const auto& concrete) -> SweepValue { return std::make_shared<std::decay_t<decltype(concrete)>>(concrete); });
}

// A path written in the sweep file: from its folder, and only inside it.
std::filesystem::path InsideSweepFolder(TableReader& reader, std::string_view key, const std::string& text,
                                        std::string_view option) {
  const std::filesystem::path folder = FolderOf(reader.file());
  const std::string rule =
      fmt::format("a sweep file names only files inside its own folder{}",
                  option.empty() ? "" : fmt::format(" (a path given with {} may go anywhere)", option));
  if (text.empty()) reader.Fail(key, "empty file name");
  const std::filesystem::path path(text);
  if (path.has_root_path()) reader.Fail(key, fmt::format("'{}' is an absolute path; {}", Shown(text), rule));
  if (!LeadsInside(folder / path, folder)) {
    reader.Fail(key, fmt::format("'{}' leads out of the sweep file's folder; {}", Shown(text), rule));
  }
  return reader.file().parent_path() / path;
}

enum class Distribution { kUniform, kNormal };

struct RandomKey {
  std::size_t key = 0;  // index into SweepPlan::keys
  Distribution distribution = Distribution::kUniform;
  double a = 0.0, b = 0.0;  // [low, high) or (mean, sd)
};

// The two numbers of { uniform = [a, b] } or { normal = [mean, sd] }.
std::pair<double, double> NumberPair(TableReader& entry, std::string_view name) {
  const toml::node* node = entry.Node(name);
  const toml::array* pair = node->as_array();
  std::array<double, 2> numbers{};
  if (pair == nullptr || pair->size() != 2) entry.Fail(name, "expected a list of two numbers");
  for (std::size_t i = 0; i < 2; ++i) {
    const toml::node& element = *pair->get(i);
    const auto value = element.is_number() ? element.value<double>() : std::nullopt;
    if (!value || !std::isfinite(*value)) entry.FailAt(element, name, "expected a list of two finite numbers");
    numbers[i] = *value;
  }
  return {numbers[0], numbers[1]};
}

// n evenly spaced numbers from `from` to `to`, both included; the last is `to` exactly.
std::vector<SweepValue> Spaced(TableReader& entry) {
  const double from = entry.RequiredNumber("from", "the first value");
  const double to = entry.RequiredNumber("to", "the last value");
  const std::optional<std::int64_t> count = entry.Integer("count");
  if (!count) entry.Fail("count", "missing (how many values from `from` to `to`)");
  if (*count < 1 || static_cast<std::uint64_t>(*count) > kMaxCases) {
    entry.Fail("count", fmt::format("expected a count from 1 to {}, found {}", kMaxCases, *count));
  }
  std::vector<SweepValue> values;
  for (std::int64_t i = 0; i < *count; ++i) {
    const double last = static_cast<double>(*count - 1);
    const double exact =
        *count == 1 ? from : (from * (last - static_cast<double>(i)) + to * static_cast<double>(i)) / last;
    // Rounded to 15 significant digits, so that a grid of round numbers reads
    // round (0.4, not 0.39999999999999997); fmt and from_chars round exactly
    // on every platform.
    const std::string digits = fmt::format("{:.15g}", exact);
    double value = exact;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    values.push_back(std::make_shared<toml::value<double>>(value));
  }
  return values;
}

// The cases of the keys of [sweep] other than samples and seed, in the file's order.
struct Entries {
  std::vector<std::string> keys;
  std::vector<std::vector<SweepValue>> grids;  // per key; empty for a random key
  std::vector<RandomKey> random;
};

Entries ReadEntries(TableReader& sweep) {
  std::vector<std::pair<const toml::key*, const toml::node*>> listed;
  for (auto&& [key, node] : sweep.table()) {
    if (key.str() != "samples" && key.str() != "seed") listed.emplace_back(&key, &node);
  }
  // toml++ keeps a table's keys sorted; the plan follows the file.
  std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
    const toml::source_position pa = a.first->source().begin, pb = b.first->source().begin;
    return std::pair(pa.line, pa.column) < std::pair(pb.line, pb.column);
  });
  if (listed.empty()) {
    throw ScenarioError(Located(sweep.file(), sweep.table().source().begin.line, "sweep",
                                "no key to sweep (add \"KEY\" = [values] entries)"));
  }

  Entries entries;
  for (const auto& [key, node] : listed) {
    const std::string name(key->str());
    sweep.Node(name);  // known
    if (name == "block" || name.starts_with("block.")) sweep.Fail(name, "a sweep runs one block; it cannot be swept");
    if (name == "output" || name.starts_with("output.")) {
      sweep.Fail(name, "the outputs of a sweep are its summary and --save-runs; they cannot be swept");
    }
    entries.keys.push_back(name);
    std::vector<SweepValue> grid;
    if (const toml::array* values = node->as_array()) {
      if (values->empty()) sweep.Fail(name, "an empty list of values");
      for (const toml::node& value : *values) grid.push_back(Clone(value));
    } else if (const toml::table* table = node->as_table()) {
      TableReader entry(sweep.file(), *table, sweep.KeyName(name));
      const bool uniform = entry.Has("uniform"), normal = entry.Has("normal");
      if (uniform || normal) {
        if (uniform && normal) entry.Fail("normal", "a key is either uniform or normal, not both");
        const auto [a, b] = NumberPair(entry, uniform ? "uniform" : "normal");
        if (uniform && !(a < b)) entry.Fail("uniform", fmt::format("the bounds [{}, {}] are not increasing", a, b));
        if (normal && !(b >= 0.0)) entry.Fail("normal", fmt::format("the standard deviation {} is negative", b));
        entries.random.push_back(
            {entries.keys.size() - 1, uniform ? Distribution::kUniform : Distribution::kNormal, a, b});
      } else {
        grid = Spaced(entry);
      }
      entry.RejectUnknownKeys();
    } else {
      sweep.Fail(name, fmt::format("expected a list of values, {{ from, to, count }}, {{ uniform = [a, b] }} or "
                                   "{{ normal = [mean, sd] }}, found {}",
                                   Describe(*node)));
    }
    entries.grids.push_back(std::move(grid));
  }
  return entries;
}

void Expand(TableReader& sweep, Entries& entries, std::optional<std::int64_t> samples, std::uint64_t seed,
            SweepPlan& plan) {
  std::size_t total = static_cast<std::size_t>(samples.value_or(1));
  std::vector<std::size_t> gridKeys;
  for (std::size_t k = 0; k < entries.keys.size(); ++k) {
    if (entries.grids[k].empty()) continue;
    gridKeys.push_back(k);
    if (total > kMaxCases / entries.grids[k].size()) {
      sweep.Fail(entries.keys[k], fmt::format("the sweep would have more than {} cases", kMaxCases));
    }
    total *= entries.grids[k].size();
  }
  RandomDraws draws(seed);
  const std::size_t perGridPoint = static_cast<std::size_t>(samples.value_or(1));
  plan.cases.resize(total);
  for (std::size_t i = 0; i < total; ++i) {
    std::vector<SweepValue>& values = plan.cases[i];
    values.resize(entries.keys.size());
    // The grid point, the last grid key varying fastest.
    std::size_t rest = i / perGridPoint;
    for (auto k = gridKeys.rbegin(); k != gridKeys.rend(); ++k) {
      const std::vector<SweepValue>& grid = entries.grids[*k];
      values[*k] = grid[rest % grid.size()];
      rest /= grid.size();
    }
    for (const RandomKey& random : entries.random) {
      const double value = random.distribution == Distribution::kUniform ? draws.Uniform(random.a, random.b)
                                                                         : draws.Normal(random.a, random.b);
      values[random.key] = std::make_shared<toml::value<double>>(value);
    }
  }
}

}  // namespace

SweepPlan ReadSweepPlan(const std::filesystem::path& sweepFile) {
  toml::table root = ParseTomlFile(sweepFile);
  TableReader top(sweepFile, root, "");
  const toml::table* sweepTable = top.Table("sweep");
  if (sweepTable == nullptr) top.Fail("sweep", "missing (the table of keys to sweep)");

  SweepPlan plan;
  plan.sweepFile = sweepFile;
  if (const toml::table* output = top.Table("output")) {
    TableReader reader(sweepFile, *output, "output");
    if (auto csv = reader.String("csv")) plan.summary = InsideSweepFolder(reader, "csv", *csv, "-o");
    plan.states = reader.Bool("states").value_or(false);
    reader.RejectUnknownKeys();
  }
  if (auto named = top.String("scenario")) {
    const std::filesystem::path scenario = InsideSweepFolder(top, "scenario", *named, "");
    for (auto&& [key, node] : root) {
      if (key.str() != "scenario" && key.str() != "sweep" && key.str() != "output") {
        throw ScenarioError(
            Located(sweepFile, key.source().begin.line, key.str(),
                    "a sweep file that names its scenario holds only `scenario`, [sweep] and [output]"));
      }
    }
    plan.base = ReadScenarioFile(scenario);
  } else {
    toml::table scenario = root;
    scenario.erase("sweep");
    plan.base = ScenarioFile{sweepFile, std::move(scenario), {}};
  }
  plan.base.root.erase("output");

  TableReader sweep(sweepFile, *sweepTable, "sweep");
  const std::optional<std::int64_t> samples = sweep.Integer("samples");
  if (samples && (*samples < 1 || static_cast<std::uint64_t>(*samples) > kMaxCases)) {
    sweep.Fail("samples", fmt::format("expected a count from 1 to {}, found {}", kMaxCases, *samples));
  }
  const auto seed = static_cast<std::uint64_t>(sweep.Integer("seed").value_or(1));
  if (sweep.Has("seed") && !samples) sweep.Fail("seed", "a seed needs `samples = N` and random keys");
  Entries entries = ReadEntries(sweep);
  if (samples && entries.random.empty()) {
    sweep.Fail("samples", "no key is random ({ uniform = [a, b] } or { normal = [mean, sd] })");
  }
  if (!samples && !entries.random.empty()) {
    sweep.Fail(entries.keys[entries.random.front().key], "a random key needs `samples = N` in [sweep]");
  }
  Expand(sweep, entries, samples, seed, plan);
  plan.keys = std::move(entries.keys);
  // A key that cannot be set at all ("stop_time.x") fails here, naming the entry.
  try {
    CaseScenario(plan, 0);
  } catch (const ScenarioError& error) {
    throw ScenarioError(fmt::format("{}: [sweep]: {}", Shown(sweepFile.string()), error.what()));
  }
  return plan;
}

ScenarioFile CaseScenario(const SweepPlan& plan, std::size_t index) {
  ScenarioFile file = plan.base;
  const std::set<std::string, std::less<>> commandLine = file.commandLineKeys;
  const std::vector<SweepValue>& values = plan.cases.at(index);
  for (std::size_t k = 0; k < plan.keys.size(); ++k) SetValue(file, plan.keys[k], *values[k]);
  file.commandLineKeys = commandLine;
  return file;
}

namespace {

std::uint64_t SplitMix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

}  // namespace

RandomDraws::RandomDraws(std::uint64_t seed) {
  for (std::uint64_t& word : state_) word = SplitMix64(seed);
}

std::uint64_t RandomDraws::Next() {
  const std::uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = std::rotl(state_[3], 45);
  return result;
}

double RandomDraws::Uniform(double low, double high) {
  const double u = static_cast<double>(Next() >> 11) * 0x1.0p-53;
  return low + (high - low) * u;
}

double RandomDraws::Normal(double mean, double sd) {
  double u = 0.0, v = 0.0, s = 0.0;
  do {
    u = Uniform(-1.0, 1.0);
    v = Uniform(-1.0, 1.0);
    s = u * u + v * v;
  } while (!(s > 0.0 && s < 1.0));
  return mean + sd * (u * std::sqrt(-2.0 * PortableLog(s) / s));  // sqrt is exactly rounded by IEEE 754
}

double PortableLog(double x) {
  int exponent = 0;
  double m = std::frexp(x, &exponent);  // exact: x = m * 2^exponent, m in [0.5, 1)
  if (m < 0.70710678118654752) {
    m *= 2.0;
    --exponent;
  }
  // ln m = 2 atanh(z), z = (m - 1) / (m + 1), |z| < 0.172: 12 terms reach
  // below the last bit of a double.
  const double z = (m - 1.0) / (m + 1.0);
  const double z2 = z * z;
  double series = 0.0;
  for (int k = 11; k >= 0; --k) series = series * z2 + 1.0 / static_cast<double>(2 * k + 1);
  constexpr double kLn2 = 0.69314718055994530942;
  return static_cast<double>(exponent) * kLn2 + 2.0 * z * series;
}

}  // namespace scenario
