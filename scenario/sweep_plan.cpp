// Reading a sweep file and expanding its cases.
#include "scenario/sweep_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <utility>

#include "scenario/message_text.h"
#include "scenario/physical_path.h"
#include "scenario/toml_reader.h"

namespace scenario {

namespace {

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

// Value `i` of `count` evenly spaced numbers from `from` to `to`, both
// included: the last is `to` exactly.
double SpacedValue(double from, double to, std::size_t count, std::size_t i) {
  if (count == 1) return from;
  const double last = static_cast<double>(count - 1);
  double exact = (from * (last - static_cast<double>(i)) + to * static_cast<double>(i)) / last;
  // Bounds near the largest double overflow the products above though every
  // value lies between them: weighed first, the terms stay in range.
  if (!std::isfinite(exact)) exact = from * ((last - static_cast<double>(i)) / last) + to * (static_cast<double>(i) / last);
  // Rounded to 15 significant digits, so that a grid of round numbers reads
  // round (0.4, not 0.39999999999999997); fmt and from_chars round exactly
  // on every platform.
  const std::string digits = fmt::format("{:.15g}", exact);
  double value = exact;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

SweepAxis Spaced(TableReader& entry) {
  const double from = entry.RequiredNumber("from", "the first value");
  const double to = entry.RequiredNumber("to", "the last value");
  const std::optional<std::int64_t> count = entry.Integer("count");
  if (!count) entry.Fail("count", "missing (how many values from `from` to `to`)");
  if (*count < 1 || static_cast<std::uint64_t>(*count) > kMaxSweepCases) {
    entry.Fail("count", fmt::format("expected a count from 1 to {}, found {}", kMaxSweepCases, *count));
  }
  if (*count > 1 && !std::isfinite(to - from)) {
    entry.Fail("to", fmt::format("the values from {} to {} are too far apart: their span is not a finite number", from,
                                 to));
  }
  return {SweepAxis::Kind::kSpaced, {}, from, to, static_cast<std::size_t>(*count)};
}

SweepAxis Random(TableReader& entry) {
  const bool uniform = entry.Has("uniform"), normal = entry.Has("normal");
  if (uniform && normal) entry.Fail("normal", "a key is either uniform or normal, not both");
  const auto [a, b] = NumberPair(entry, uniform ? "uniform" : "normal");
  if (uniform && !(a < b)) entry.Fail("uniform", fmt::format("the bounds [{}, {}] are not increasing", a, b));
  if (uniform && !std::isfinite(b - a)) {
    entry.Fail("uniform", fmt::format("the bounds [{}, {}] are too far apart: their span is not a finite number", a, b));
  }
  if (normal && !(b >= 0.0)) entry.Fail("normal", fmt::format("the standard deviation {} is negative", b));
  return {uniform ? SweepAxis::Kind::kUniform : SweepAxis::Kind::kNormal, {}, a, b, 0};
}

// A key of [sweep] that TOML read as nested tables ("inputs".rotor_e_cmd.kp =
// ...), down to its first leaf: as written (from the source line when the
// whole key lies on one line, else its parts joined by dots), and as a swept key.
std::pair<std::string, std::string> DottedKey(const std::filesystem::path& file, const toml::key& first, const toml::node& node) {
  std::vector<std::string> parts{std::string(first.str())};
  const toml::key* last = &first;
  for (const toml::node* at = &node; const toml::table* table = at->as_table();) {
    if (table->empty() || table->is_inline()) break;
    auto leaf = table->begin();
    for (auto it = table->begin(); it != table->end(); ++it) {
      const toml::source_position p = it->first.source().begin, q = leaf->first.source().begin;
      if (std::pair(p.line, p.column) < std::pair(q.line, q.column)) leaf = it;
    }
    parts.emplace_back(leaf->first.str());
    last = &leaf->first;
    at = &leaf->second;
  }
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : ".") + part;
  const toml::source_position begin = first.source().begin, end = last->source().end;
  if (begin.line == 0 || begin.line != end.line || begin.column >= end.column) return {joined, joined};
  std::ifstream in(file, std::ios::binary);
  std::string line;
  for (std::uint32_t n = 0; n < begin.line && std::getline(in, line);) ++n;
  // Columns count code points from 1.
  std::size_t column = 1, from = std::string::npos, to = std::string::npos;
  for (std::size_t byte = 0; byte <= line.size(); ++byte) {
    if (byte < line.size() && (static_cast<unsigned char>(line[byte]) & 0xC0) == 0x80) continue;
    if (column == begin.column) from = byte;
    if (column == end.column) to = byte;
    ++column;
  }
  if (from == std::string::npos || to == std::string::npos || from >= to) return {joined, joined};
  return {line.substr(from, to - from), joined};
}

// A table of [sweep] that a dotted TOML key made: not inline, and none of the
// keys of an entry ([sweep."KEY"] with from, to, count below is an entry).
bool IsDottedKey(const toml::table& table) {
  if (table.is_inline()) return false;
  for (const char* entryKey : {"from", "to", "count", "uniform", "normal"}) {
    if (table.contains(entryKey)) return false;
  }
  return true;
}

// The keys of [sweep] other than samples and seed, in the file's order.
struct Entries {
  std::vector<std::string> keys;
  std::vector<SweepAxis> axes;
};

// A key below another one is set inside the value of that one: either order
// would lose values the summary lists, so both are refused.
void RejectNestedKeys(TableReader& sweep, const std::vector<std::string>& keys) {
  for (std::size_t later = 0; later < keys.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const std::string& a = keys[earlier];
      const std::string& b = keys[later];
      const bool inside = b.size() > a.size() && b.starts_with(a) && b[a.size()] == '.';
      const bool around = a.size() > b.size() && a.starts_with(b) && a[b.size()] == '.';
      if (!inside && !around) continue;
      sweep.Fail(b, fmt::format("{} the swept key '{}'; a sweep varies a table or keys inside it, not both",
                                inside ? "lies inside" : "holds", Shown(a)));
    }
  }
}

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
    if (const toml::table* table = node->as_table(); table != nullptr && IsDottedKey(*table)) {
      const auto [written, swept] = DottedKey(sweep.file(), *key, *node);
      throw ScenarioError(Located(sweep.file(), key->source().begin.line, "sweep",
                                  fmt::format("'{}' is a dotted TOML key, read as nested tables; a swept key is "
                                              "one quoted string: \"{}\" = ...",
                                              Shown(written), Shown(swept))));
    }
    if (name == "block" || name.starts_with("block.")) sweep.Fail(name, "a sweep runs one block; it cannot be swept");
    if (name == "output" || name.starts_with("output.")) {
      sweep.Fail(name, "the outputs of a sweep are its summary and --save-runs; they cannot be swept");
    }
    entries.keys.push_back(name);
    RejectNestedKeys(sweep, entries.keys);
    if (const toml::array* values = node->as_array()) {
      if (values->empty()) sweep.Fail(name, "an empty list of values");
      SweepAxis axis;
      for (const toml::node& value : *values) axis.list.push_back(Clone(value));
      axis.count = axis.list.size();
      entries.axes.push_back(std::move(axis));
    } else if (const toml::table* table = node->as_table()) {
      TableReader entry(sweep.file(), *table, sweep.KeyName(name));
      entries.axes.push_back(entry.Has("uniform") || entry.Has("normal") ? Random(entry) : Spaced(entry));
      entry.RejectUnknownKeys();
    } else {
      sweep.Fail(name, fmt::format("expected a list of values, {{ from, to, count }}, {{ uniform = [a, b] }} or "
                                   "{{ normal = [mean, sd] }}, found {}",
                                   Describe(*node)));
    }
  }
  return entries;
}

// The number of cases; more than kMaxSweepCases is refused with the figure.
std::size_t CaseCount(TableReader& sweep, const Entries& entries, std::size_t samples) {
  long double total = static_cast<long double>(samples);
  std::string factors = samples > 1 ? fmt::format("{} samples", samples) : "";
  for (std::size_t k = 0; k < entries.keys.size(); ++k) {
    if (entries.axes[k].count == 0) continue;
    total *= static_cast<long double>(entries.axes[k].count);
    factors += fmt::format("{}{} values of '{}'", factors.empty() ? "" : " x ", entries.axes[k].count,
                           Shown(entries.keys[k]));
  }
  if (total > static_cast<long double>(kMaxSweepCases)) {
    throw ScenarioError(Located(sweep.file(), sweep.table().source().begin.line, "sweep",
                                fmt::format("the sweep would have {:.0f} cases ({}); more than {} cases are refused",
                                            total, factors, kMaxSweepCases)));
  }
  return static_cast<std::size_t>(total);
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
      if (key.str() != "scenario" && key.str() != "sweep" && key.str() != "output" && key.str() != "ensemble") {
        throw ScenarioError(
            Located(sweepFile, key.source().begin.line, key.str(),
                    "a sweep file that names its scenario holds only `scenario`, [sweep], [output] and [ensemble]"));
      }
    }
    plan.base = ReadScenarioFile(scenario);
  } else {
    toml::table scenario = root;
    scenario.erase("sweep");
    scenario.erase("ensemble");  // the command reads it: statistics over the cases
    plan.base = ScenarioFile{sweepFile, std::move(scenario), {}};
  }
  plan.base.root.erase("output");

  TableReader sweep(sweepFile, *sweepTable, "sweep");
  const std::optional<std::int64_t> samples = sweep.Integer("samples");
  if (samples && (*samples < 1 || static_cast<std::uint64_t>(*samples) > kMaxSweepCases)) {
    sweep.Fail("samples", fmt::format("expected a count from 1 to {}, found {}", kMaxSweepCases, *samples));
  }
  const auto seed = static_cast<std::uint64_t>(sweep.Integer("seed").value_or(1));
  if (sweep.Has("seed") && !samples) sweep.Fail("seed", "a seed needs `samples = N` and random keys");
  Entries entries = ReadEntries(sweep);
  const bool anyRandom = std::any_of(entries.axes.begin(), entries.axes.end(), [](const SweepAxis& axis) {
    return axis.count == 0;
  });
  if (samples && !anyRandom) sweep.Fail("samples", "no key is random ({ uniform = [a, b] } or { normal = [mean, sd] })");
  if (!samples && anyRandom) {
    const auto random = std::find_if(entries.axes.begin(), entries.axes.end(), [](const SweepAxis& axis) {
      return axis.count == 0;
    });
    sweep.Fail(entries.keys[static_cast<std::size_t>(random - entries.axes.begin())],
               "a random key needs `samples = N` in [sweep]");
  }
  plan.samples = static_cast<std::size_t>(samples.value_or(1));
  plan.seed = seed;
  plan.caseCount = CaseCount(sweep, entries, plan.samples);
  plan.keys = std::move(entries.keys);
  plan.axes = std::move(entries.axes);
  // A key that cannot be set at all ("stop_time.x") fails here, naming the entry.
  const std::vector<SweepValue> first = CaseGenerator(plan).Next();
  try {
    CaseScenario(plan, first);
  } catch (const ScenarioError& error) {
    throw ScenarioError(fmt::format("{}: [sweep]: {}", Shown(sweepFile.string()), error.what()));
  }
  return plan;
}

CaseGenerator::CaseGenerator(const SweepPlan& plan) : plan_(plan), draws_(plan.seed) {}

std::vector<SweepValue> CaseGenerator::Next() {
  const std::size_t index = index_++;
  std::vector<SweepValue> values(plan_.keys.size());
  const auto computed = [&](std::size_t k, double value) {
    if (!std::isfinite(value)) {
      throw ScenarioError(fmt::format("{}: [sweep]: key '{}': its value in case {} is not a finite number (the "
                                      "numbers of its range overflow)",
                                      Shown(plan_.sweepFile.string()), Shown(plan_.keys[k]), index + 1));
    }
    values[k] = std::make_shared<toml::value<double>>(value);
  };
  // The grid point, the last grid key varying fastest.
  std::size_t rest = index / plan_.samples;
  for (std::size_t k = plan_.axes.size(); k-- > 0;) {
    const SweepAxis& axis = plan_.axes[k];
    if (axis.count == 0) continue;
    const std::size_t at = rest % axis.count;
    rest /= axis.count;
    if (axis.kind == SweepAxis::Kind::kList) {
      values[k] = axis.list[at];
    } else {
      computed(k, SpacedValue(axis.a, axis.b, axis.count, at));
    }
  }
  for (std::size_t k = 0; k < plan_.axes.size(); ++k) {
    const SweepAxis& axis = plan_.axes[k];
    if (axis.count != 0) continue;
    computed(k, axis.kind == SweepAxis::Kind::kUniform ? draws_.Uniform(axis.a, axis.b) : draws_.Normal(axis.a, axis.b));
  }
  return values;
}

ScenarioFile CaseScenario(const SweepPlan& plan, std::span<const SweepValue> values) {
  ScenarioFile file = plan.base;
  const std::set<std::string, std::less<>> commandLine = file.commandLineKeys;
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
