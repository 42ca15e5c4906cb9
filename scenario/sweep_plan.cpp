// Reading a sweep file and expanding its cases.
#include "scenario/sweep_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <utility>

#include "scenario/message_text.h"
#include "scenario/physical_path.h"
#include "scenario/sweep_designs.h"
#include "scenario/table_file.h"
#include "scenario/toml_reader.h"

namespace scenario {

namespace {

// A bare file name has an empty parent path; "." stands in so that the inside-the-folder test and
// relative file opens have a folder to start from.
std::filesystem::path FolderOf(const std::filesystem::path& file) {
  const std::filesystem::path folder = file.parent_path();
  return folder.empty() ? "." : folder;
}

SweepValue Clone(const toml::node& node) {
  // The visitor sees the node's concrete type, so the copy is complete, nested arrays and tables
  // included. The shared pointer lets the cases that use this value share one copy instead of each
  // holding their own.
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
  // Tested before the join below, since joining a folder with a rooted path would discard the
  // folder.
  if (path.has_root_path()) reader.Fail(key, fmt::format("'{}' is an absolute path; {}", Shown(text), rule));
  if (!LeadsInside(folder / path, folder)) {
    reader.Fail(key, fmt::format("'{}' leads out of the sweep file's folder; {}", Shown(text), rule));
  }
  // Built on the plain parent path, not on FolderOf, so that a sweep file given as a bare name
  // yields "data.csv" and not "./data.csv".
  return reader.file().parent_path() / path;
}

// The two numbers of { uniform = [a, b] } or { normal = [mean, sd] }.
std::pair<double, double> NumberPair(TableReader& entry, std::string_view name) {
  // The caller must have seen that `name` is present: the node is dereferenced without a null
  // test. Random only passes a name that Has found.
  const toml::node* node = entry.Node(name);
  const toml::array* pair = node->as_array();
  std::array<double, 2> numbers{};
  if (pair == nullptr || pair->size() != 2) entry.Fail(name, "expected a list of two numbers");
  for (std::size_t i = 0; i < 2; ++i) {
    const toml::node& element = *pair->get(i);
    const auto value = element.is_number() ? element.value<double>() : std::nullopt;
    // TOML allows inf and nan as numbers, hence the separate finite test. Integers are accepted as
    // well as floats.
    if (!value || !std::isfinite(*value)) entry.FailAt(element, name, "expected a list of two finite numbers");
    numbers[i] = *value;
  }
  return {numbers[0], numbers[1]};
}

// Value `i` of `count` evenly spaced numbers from `from` to `to`, both
// included: the last is `to` exactly.
double SpacedValue(double from, double to, std::size_t count, std::size_t i) {
  // With one value `last` would be 0 and the division below 0/0.
  if (count == 1) return from;
  const double last = static_cast<double>(count - 1);
  // Each value is weighed from both ends instead of adding up a step, so errors do not build up
  // along the grid. For 0 to 1 in 6 values, i = 2 gives (0 * 3 + 1 * 2) / 5 = 0.4.
  double exact = (from * (last - static_cast<double>(i)) + to * static_cast<double>(i)) / last;
  // Bounds near the largest double overflow the products above though every
  // value lies between them: weighed first, the terms stay in range.
  if (!std::isfinite(exact)) exact = from * ((last - static_cast<double>(i)) / last) + to * (static_cast<double>(i) / last);
  // Rounded to 15 significant digits, so that a grid of round numbers reads
  // round (0.4, not 0.39999999999999997); fmt and from_chars round exactly
  // on every platform.
  const std::string digits = fmt::format("{:.15g}", exact);
  // from_chars leaves its target alone when it fails, so the unrounded value remains. This happens
  // next to the largest double, where rounding to 15 digits can go past the range.
  double value = exact;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// { from, to, count }; a paired key's `count` is its partner's (`implied`), and may be left out.
SweepAxis Spaced(TableReader& entry, std::optional<std::size_t> implied = std::nullopt) {
  const double from = entry.RequiredNumber("from", "the first value");
  const double to = entry.RequiredNumber("to", "the last value");
  std::optional<std::int64_t> count = entry.Integer("count");
  if (!count && implied) count = static_cast<std::int64_t>(*implied);
  if (!count) entry.Fail("count", "missing (how many values from `from` to `to`)");
  // The lower bound is tested first, so the cast to unsigned never sees a negative count. Past
  // this test the count is at least 1, which matters because a count of 0 marks a random axis
  // everywhere else.
  if (*count < 1 || static_cast<std::uint64_t>(*count) > kMaxSweepCases) {
    entry.Fail("count", fmt::format("expected a count from 1 to {}, found {}", kMaxSweepCases, *count));
  }
  if (implied && static_cast<std::size_t>(*count) != *implied) {
    entry.Fail("count", fmt::format("{} values, but the key it goes with has {}", *count, *implied));
  }
  // A single value uses only `from`, so the span is not tested then. From -1e308 to 1e308 the
  // difference is infinite, and the entry is refused.
  if (*count > 1 && !std::isfinite(to - from)) {
    entry.Fail("to", fmt::format("the values from {} to {} are too far apart: their span is not a finite number", from,
                                 to));
  }
  return {SweepAxis::Kind::kSpaced, {}, from, to, static_cast<std::size_t>(*count), {}, {}};
}

// IsRandom and Random both go by this list. IsDottedKey spells the names out again, so a new kind
// has to be added there too, or its [sweep."KEY"] form is taken for a dotted key.
constexpr std::pair<const char*, SweepAxis::Kind> kRandomKinds[] = {
    {"uniform", SweepAxis::Kind::kUniform},
    {"log_uniform", SweepAxis::Kind::kLogUniform},
    {"normal", SweepAxis::Kind::kNormal},
};

bool IsRandom(const TableReader& entry) {
  return std::any_of(std::begin(kRandomKinds), std::end(kRandomKinds),
                     [&](const auto& kind) { return entry.Has(kind.first); });
}

SweepAxis Random(TableReader& entry) {
  // Relies on IsRandom having returned true: otherwise `name` would still be null at NumberPair.
  // The loop goes on after the first match so that an entry with two kinds is refused.
  const char* name = nullptr;
  SweepAxis::Kind kind{};
  for (const auto& [candidate, candidateKind] : kRandomKinds) {
    if (!entry.Has(candidate)) continue;
    if (name != nullptr) entry.Fail(candidate, fmt::format("a key is drawn one way; it is already {}", name));
    name = candidate;
    kind = candidateKind;
  }
  const auto [a, b] = NumberPair(entry, name);
  // For a normal key a and b are the mean and the standard deviation, so the bounds tests further
  // down do not apply. A deviation of 0 is allowed and makes every draw the mean.
  if (kind == SweepAxis::Kind::kNormal) {
    if (!(b >= 0.0)) entry.Fail(name, fmt::format("the standard deviation {} is negative", b));
    // The 0 is the axis's count. It marks the key as random: CaseCount leaves it out of the
    // product, Paired refuses it as a partner, and Next draws it instead of indexing it.
    return {kind, {}, a, b, 0, {}, {}};
  }
  if (!(a < b)) entry.Fail(name, fmt::format("the bounds [{}, {}] are not increasing", a, b));
  if (!std::isfinite(b - a)) {
    entry.Fail(name, fmt::format("the bounds [{}, {}] are too far apart: their span is not a finite number", a, b));
  }
  // Below the smallest normal double the logarithm's scaling would not be exact.
  if (kind == SweepAxis::Kind::kLogUniform && !(a >= std::numeric_limits<double>::min())) {
    entry.Fail(name,
               fmt::format("the lower bound {} is not positive (at least {})", a, std::numeric_limits<double>::min()));
  }
  return {kind, {}, a, b, 0, {}, {}};
}

// A key of [sweep] that TOML read as nested tables ("inputs".rotor_e_cmd.kp =
// ...), down to its first leaf: as written (from the source line when the
// whole key lies on one line, else its parts joined by dots), and as a swept key.
std::pair<std::string, std::string> DottedKey(const std::filesystem::path& file, const toml::key& first, const toml::node& node) {
  std::vector<std::string> parts{std::string(first.str())};
  const toml::key* last = &first;
  // Goes down one table per part until it meets a value, an inline table or an empty table. At
  // each level it follows the child that comes first in the file.
  for (const toml::node* at = &node; const toml::table* table = at->as_table();) {
    if (table->empty() || table->is_inline()) break;
    auto leaf = table->begin();
    // A TOML table iterates in the order of its key names, not of the file, so the first child
    // written is found by comparing line and column.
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
  // Without a usable position on one line the source text cannot be cut out, so the joined parts
  // serve as both forms.
  if (begin.line == 0 || begin.line != end.line || begin.column >= end.column) return {joined, joined};
  std::ifstream in(file, std::ios::binary);
  std::string line;
  for (std::uint32_t n = 0; n < begin.line && std::getline(in, line);) ++n;
  // Columns count code points from 1.
  std::size_t column = 1, from = std::string::npos, to = std::string::npos;
  // Runs one step past the last byte because the end column is exclusive and may lie just after
  // the line's last character.
  for (std::size_t byte = 0; byte <= line.size(); ++byte) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and do not start a new column. In a
    // line that begins with a quoted two-byte letter, the dot after the closing quote is column 4
    // but byte offset 4, not 3.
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
  // An inline table is left to the entry readers, whatever its keys. In a table with a header or
  // made by dotted keys, one known entry key is enough to count as an entry; mistakes in it are
  // then reported by the entry's own reader.
  if (table.is_inline()) return false;
  for (const char* entryKey : {"from", "to", "count", "uniform", "normal", "log_uniform", "with", "values"}) {
    if (table.contains(entryKey)) return false;
  }
  return true;
}

// A dotted TOML key is read as nested tables, which would set the whole table
// at its first part: refused, naming the key as written and as it is swept.
[[noreturn]] void FailDottedKey(const std::filesystem::path& file, const toml::key& key, const toml::node& node) {
  const auto [written, swept] = DottedKey(file, key, node);
  throw ScenarioError(Located(file, key.source().begin.line, "sweep",
                              fmt::format("'{}' is a dotted TOML key, read as nested tables; a swept key is "
                                          "one quoted string: \"{}\" = ...",
                                          Shown(written), Shown(swept))));
}

// The keys of [sweep] other than samples, seed and design, in the file's order.
struct Entries {
  // keys[k] and axes[k] describe the same entry, and AddKey extends both. An axis's `with` is an
  // index into them, so entries must not be reordered or removed once added.
  std::vector<std::string> keys;
  std::vector<SweepAxis> axes;
  std::optional<std::filesystem::path> caseFile;
};

// A key below another one is set inside the value of that one: either order
// would lose values the summary lists, so both are refused.
void RejectNestedKeys(TableReader& sweep, const std::vector<std::string>& keys) {
  for (std::size_t later = 0; later < keys.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const std::string& a = keys[earlier];
      const std::string& b = keys[later];
      if (a == b) sweep.Fail(b, "the key is swept twice (in [sweep] and in its `cases`)");
      // The dot is what makes one key lie inside another: "rotor.kp" is inside "rotor", but
      // "rotor2" is not. The length test comes first so that the index after the prefix is in
      // range.
      const bool inside = b.size() > a.size() && b.starts_with(a) && b[a.size()] == '.';
      const bool around = a.size() > b.size() && a.starts_with(b) && a[b.size()] == '.';
      if (!inside && !around) continue;
      sweep.Fail(b, fmt::format("{} the swept key '{}'; a sweep varies a table or keys inside it, not both",
                                inside ? "lies inside" : "holds", Shown(a)));
    }
  }
}

// A key to sweep, refused where it cannot be swept or clashes with an earlier one.
void AddKey(TableReader& sweep, Entries& entries, const std::string& name, SweepAxis axis) {
  // Only the exact name or the name followed by a dot is refused, so a key such as "blocks" still
  // passes.
  if (name == "block" || name.starts_with("block.")) sweep.Fail(name, "a sweep runs one block; it cannot be swept");
  if (name == "output" || name.starts_with("output.")) {
    sweep.Fail(name, "the outputs of a sweep are its summary and --save-runs; they cannot be swept");
  }
  entries.keys.push_back(name);
  // Run after each addition, so a clash is reported at the later key, whether it came from [sweep]
  // itself or from its `cases`.
  RejectNestedKeys(sweep, entries.keys);
  entries.axes.push_back(std::move(axis));
}

// { with = "OTHER", values = [...] } or { with = "OTHER", from, to }: values
// taken at the position of an earlier grid key.
SweepAxis Paired(TableReader& entry, const Entries& entries) {
  const std::string partner = entry.RequiredString("with", "the grid key this one goes with");
  // Only keys already added are searched, and the current one is not among them yet, so a key
  // cannot go with itself or with a later one.
  const auto found = std::find(entries.keys.begin(), entries.keys.end(), partner);
  if (found == entries.keys.end()) {
    entry.Fail("with", fmt::format("'{}' is not a key listed before this one in [sweep]", Shown(partner)));
  }
  const auto index = static_cast<std::size_t>(found - entries.keys.begin());
  const SweepAxis& other = entries.axes[index];
  if (other.count == 0) entry.Fail("with", fmt::format("'{}' is random; only grid keys can be paired", Shown(partner)));
  SweepAxis axis;
  if (const toml::node* values = entry.Node("values")) {
    const toml::array* list = values->as_array();
    if (list == nullptr) entry.Fail("values", fmt::format("expected a list of values, found {}", Describe(*values)));
    if (list->size() != other.count) {
      entry.Fail("values", fmt::format("{} values, but '{}' has {}", list->size(), Shown(partner), other.count));
    }
    for (const toml::node& value : *list) axis.list.push_back(Clone(value));
    axis.count = other.count;
  } else {
    axis = Spaced(entry, other.count);
  }
  // Points past a paired partner to the unpaired key that partner follows. If B goes with A (index
  // 0) and C goes with B, C also gets 0. Next looks up `with` only once and fills in positions for
  // unpaired axes alone, so a chain would leave C at position 0.
  axis.with = other.with.value_or(index);
  return axis;
}

// `cases`: a CSV file of cases (a column per key) or an array of tables (a
// table per case, every one with the same keys); one grid axis whose keys vary together.
void AddCaseList(TableReader& sweep, Entries& entries, const toml::node& node) {
  const std::size_t first = entries.keys.size();
  // The first key of the list becomes the grid axis and the later ones are paired with it. After
  // two earlier keys, columns a, b and c get indices 2, 3 and 4, and b and c have `with` = 2, so
  // CaseCount multiplies by the number of rows once.
  const auto add = [&](const std::string& key, SweepAxis axis) {
    if (entries.keys.size() > first) axis.with = first;
    AddKey(sweep, entries, key, std::move(axis));
  };
  if (const auto* file = node.as_string()) {
    const std::filesystem::path path = InsideSweepFolder(sweep, "cases", file->get(), "");
    entries.caseFile = path;
    CaseTable table;
    try {
      table = ReadCaseTable(path);
    } catch (const TableFileError& error) {
      sweep.Fail("cases", error.what());
    }
    for (std::size_t c = 0; c < table.names.size(); ++c) {
      // Braced initialisers are evaluated in order, so the size is read before the column is moved
      // away.
      SweepAxis axis{SweepAxis::Kind::kColumn, {}, 0.0, 0.0, table.columns[c].size(), std::move(table.columns[c]), {}};
      add(table.names[c], std::move(axis));
    }
    return;
  }
  const toml::array* list = node.as_array();
  if (list == nullptr || list->empty() || !list->is_array_of_tables()) {
    sweep.Fail("cases", fmt::format("expected a CSV file's name or a list of tables, one per case, found {}",
                                    list != nullptr && list->empty() ? "an empty list" : Describe(node)));
  }
  // The keys of the first case, in the file's order; every case has the same.
  const std::vector<std::pair<const toml::key*, const toml::node*>> keys = InFileOrder(*list->get(0)->as_table());
  if (keys.empty()) sweep.FailAt(*list->get(0), "cases", "case 1 sets no key");
  // An inline table is a legitimate value for a key, but a nested one here comes from a dotted key
  // and would set the whole table at its first part.
  for (const auto& [key, value] : keys) {
    if (const toml::table* table = value->as_table(); table != nullptr && !table->is_inline()) {
      FailDottedKey(sweep.file(), *key, *value);
    }
  }
  std::vector<SweepAxis> axes(keys.size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const toml::table& values = *list->get(i)->as_table();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const std::string_view key = keys[k].first->str();
      const toml::node* value = values.get(key);
      if (value == nullptr) {
        sweep.FailAt(values, "cases", fmt::format("case {} does not set '{}', which case 1 sets", i + 1, Shown(key)));
      }
      axes[k].list.push_back(Clone(*value));
    }
    // Every key of case 1 was found above, so a different size can only mean extra keys. The loop
    // then finds one to name in the message.
    if (values.size() != keys.size()) {
      for (auto&& [key, value] : values) {
        if (std::none_of(keys.begin(), keys.end(), [&](const auto& k) { return k.first->str() == key.str(); })) {
          sweep.FailAt(value, "cases",
                       fmt::format("case {} sets '{}', which case 1 does not", i + 1, Shown(key.str())));
        }
      }
    }
  }
  // Added only once all the cases are read, since each axis needs a value from every case and
  // AddKey moves it away.
  for (std::size_t k = 0; k < keys.size(); ++k) {
    axes[k].count = list->size();
    add(std::string(keys[k].first->str()), std::move(axes[k]));
  }
}

Entries ReadEntries(TableReader& sweep) {
  // The file's order carries meaning: it decides which grid key varies fastest, which keys `with`
  // may refer to, and the order in which values are set in the scenario.
  std::vector<std::pair<const toml::key*, const toml::node*>> listed = InFileOrder(sweep.table());
  // These three are settings of the sweep, read by ReadSweepPlan, not keys of the scenario.
  std::erase_if(listed, [](const auto& entry) {
    const std::string_view key = entry.first->str();
    return key == "samples" || key == "seed" || key == "design";
  });
  if (listed.empty()) {
    throw ScenarioError(Located(sweep.file(), sweep.table().source().begin.line, "sweep",
                                "no key to sweep (add \"KEY\" = [values] entries)"));
  }

  Entries entries;
  for (const auto& [key, node] : listed) {
    const std::string name(key->str());
    sweep.Node(name);  // known
    if (name == "cases") {
      AddCaseList(sweep, entries, *node);
      continue;
    }
    // Must come before the branch for tables below, which would read the nested table as an entry
    // and complain about a missing `from`.
    if (const toml::table* table = node->as_table(); table != nullptr && IsDottedKey(*table)) {
      FailDottedKey(sweep.file(), *key, *node);
    }
    if (const toml::array* values = node->as_array()) {
      if (values->empty()) sweep.Fail(name, "an empty list of values");
      SweepAxis axis;
      for (const toml::node& value : *values) axis.list.push_back(Clone(value));
      axis.count = axis.list.size();
      AddKey(sweep, entries, name, std::move(axis));
    } else if (const toml::table* table = node->as_table()) {
      TableReader entry(sweep.file(), *table, sweep.KeyName(name));
      // `with` is looked at first, because a paired entry may also hold from and to. An entry with
      // neither `with` nor a random kind is read as evenly spaced.
      SweepAxis axis = entry.Has("with") ? Paired(entry, entries) : IsRandom(entry) ? Random(entry) : Spaced(entry);
      entry.RejectUnknownKeys();
      AddKey(sweep, entries, name, std::move(axis));
    } else {
      sweep.Fail(name, fmt::format("expected a list of values, {{ from, to, count }}, {{ with = KEY, ... }}, "
                                   "{{ uniform = [a, b] }}, {{ log_uniform = [a, b] }} or {{ normal = [mean, sd] }}, "
                                   "found {}",
                                   Describe(*node)));
    }
  }
  return entries;
}

// The number of cases; more than kMaxSweepCases is refused with the figure.
std::size_t CaseCount(TableReader& sweep, const Entries& entries, std::size_t samples) {
  // A floating-point product cannot wrap round to a small number as an integer one could, so a
  // huge grid is still seen to be over the limit.
  long double total = static_cast<long double>(samples);
  std::string factors = samples > 1 ? fmt::format("{} samples", samples) : "";
  for (std::size_t k = 0; k < entries.keys.size(); ++k) {
    // Random keys add no grid points, and paired keys move with their partner. Ten samples over
    // grid keys of 3 and 4 values make 120 cases, however many keys are paired with them.
    if (entries.axes[k].count == 0 || entries.axes[k].with) continue;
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

// Reads [output], then the scenario to vary, then [sweep], and finally builds the first case as a
// trial. The scenario is either a file of its own named by `scenario`, or the rest of this file
// once the sweep's tables are taken out.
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
    // Any other top-level key would have no effect here, because the scenario comes entirely from
    // the named file. It is refused instead of being ignored.
    for (auto&& [key, node] : root) {
      if (key.str() != "scenario" && key.str() != "sweep" && key.str() != "output" && key.str() != "ensemble" &&
          key.str() != "metrics") {
        throw ScenarioError(Located(
            sweepFile, key.source().begin.line, key.str(),
            "a sweep file that names its scenario holds only `scenario`, [sweep], [output], [ensemble] and [metrics]"));
      }
    }
    plan.base = ReadScenarioFile(scenario);
  } else {
    // A copy, because `root` must stay whole: sweepTable points into it, and it is kept as
    // plan.file at the end.
    toml::table scenario = root;
    scenario.erase("sweep");
    scenario.erase("ensemble");  // the command reads it: statistics over the cases
    scenario.erase("metrics");
    plan.base = ScenarioFile{sweepFile, std::move(scenario), {}};
  }
  // Applies to both forms, so the [output] of a named scenario is dropped as well; a sweep writes
  // its own summary.
  plan.base.root.erase("output");
  top.Table("metrics");  // known; read against the block

  TableReader sweep(sweepFile, *sweepTable, "sweep");
  const std::optional<std::int64_t> samples = sweep.Integer("samples");
  if (samples && (*samples < 1 || static_cast<std::uint64_t>(*samples) > kMaxSweepCases)) {
    sweep.Fail("samples", fmt::format("expected a count from 1 to {}, found {}", kMaxSweepCases, *samples));
  }
  // The default seed is 1, so a sweep without a seed still repeats its draws. A negative seed
  // wraps to a large unsigned one: -1 becomes 2^64 - 1.
  const auto seed = static_cast<std::uint64_t>(sweep.Integer("seed").value_or(1));
  if (sweep.Has("seed") && !samples) sweep.Fail("seed", "a seed needs `samples = N` and random keys");
  if (const std::optional<std::string> design = sweep.String("design")) {
    if (*design == "latin_hypercube") {
      plan.design = SweepDesign::kLatinHypercube;
    } else if (*design != "random") {
      sweep.Fail("design", fmt::format("expected \"random\" or \"latin_hypercube\", found \"{}\"", Shown(*design)));
    }
  }
  Entries entries = ReadEntries(sweep);
  // A count of 0 marks a random axis. Samples and random keys must come together: without a random
  // key, every sample of a grid point would be the same case.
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
  if (plan.design == SweepDesign::kLatinHypercube) {
    if (!samples) sweep.Fail("design", "a Latin hypercube needs `samples = N` and random keys");
    // Strata are slices of the unit interval that FromUnit maps to a value, while a normal key is
    // drawn by Normal without passing through such a number.
    for (std::size_t k = 0; k < entries.keys.size(); ++k) {
      if (entries.axes[k].kind == SweepAxis::Kind::kNormal) {
        sweep.Fail(entries.keys[k], "a Latin hypercube stratifies uniform and log-uniform keys, not normal ones");
      }
    }
  }
  // One sample when there are no random keys, so that dividing a case's index by it gives the grid
  // point directly.
  plan.samples = static_cast<std::size_t>(samples.value_or(1));
  plan.seed = seed;
  plan.caseCount = CaseCount(sweep, entries, plan.samples);
  plan.caseFile = std::move(entries.caseFile);
  plan.keys = std::move(entries.keys);
  plan.axes = std::move(entries.axes);
  // A key that cannot be set at all ("stop_time.x") fails here, naming the entry.
  const std::vector<SweepValue> first = CaseGenerator(plan).Next();
  // The result is thrown away; only the error matters. The first case sets every swept key, so one
  // trial covers them all before a run starts.
  try {
    CaseScenario(plan, first);
  } catch (const ScenarioError& error) {
    throw ScenarioError(fmt::format("{}: [sweep]: {}", Shown(sweepFile.string()), error.what()));
  }
  // Moved last, because the readers and sweepTable above refer to `root` and must not be used
  // afterwards.
  plan.file = std::make_shared<const toml::table>(std::move(root));
  return plan;
}

const toml::table& SweepPlan::metrics() const {
  // The empty table is static so that a reference can be returned even when there is no [metrics].
  // Otherwise the reference points into `file` and lasts only as long as that table is held.
  static const toml::table kNone;
  const toml::table* metrics = file != nullptr ? file->get_as<toml::table>("metrics") : nullptr;
  return metrics != nullptr ? *metrics : kNone;
}

// The draws start from the plan's seed, so each new generator repeats the same cases. They come
// from one running stream, so a later case can only be reached by generating those before it.
CaseGenerator::CaseGenerator(const SweepPlan& plan) : plan_(plan), draws_(plan.seed) {}

namespace {

// A uniform or log-uniform key's value at `u` in [0, 1]: a + (b - a) u, or
// e^(ln a + (ln b - ln a) u) kept inside [a, b] against the last bit's rounding.
double FromUnit(const SweepAxis& axis, double u) {
  // Uniform from 2 to 10 at u = 0.25 gives 4. Log-uniform from 1 to 100 at u = 0.5 gives 10, the
  // middle of the range in the logarithm.
  if (axis.kind == SweepAxis::Kind::kUniform) return axis.a + (axis.b - axis.a) * u;
  const double low = PortableLog(axis.a), high = PortableLog(axis.b);
  return std::clamp(PortableExp(low + (high - low) * u), axis.a, axis.b);
}

}  // namespace

std::vector<SweepValue> CaseGenerator::Next() {
  // Nothing here stops at the last case: the caller must call no more than caseCount times, as the
  // grid positions would wrap round to the first point again.
  const std::size_t index = index_++;
  std::vector<SweepValue> values(plan_.keys.size());
  // Finite settings can still overflow once combined, for instance a normal key with a huge
  // deviation. The message counts cases from 1.
  const auto computed = [&](std::size_t k, double value) {
    if (!std::isfinite(value)) {
      throw ScenarioError(fmt::format("{}: [sweep]: key '{}': its value in case {} is not a finite number (the "
                                      "numbers of its range overflow)",
                                      Shown(plan_.sweepFile.string()), Shown(plan_.keys[k]), index + 1));
    }
    values[k] = std::make_shared<toml::value<double>>(value);
  };
  // The grid point, the last grid key varying fastest; a paired key at its partner's position.
  const std::size_t gridPoint = index / plan_.samples;
  std::vector<std::size_t> positions(plan_.axes.size(), 0);
  std::size_t rest = gridPoint;
  // Reads the grid point as a number with one digit per unpaired grid key. With counts 3 and 4, 2
  // samples and index 15, the grid point is 7: the last key gets 7 % 4 = 3, and the first gets 7 /
  // 4 = 1.
  for (std::size_t k = plan_.axes.size(); k-- > 0;) {
    const SweepAxis& axis = plan_.axes[k];
    if (axis.count == 0 || axis.with) continue;
    positions[k] = rest % axis.count;
    rest /= axis.count;
  }
  for (std::size_t k = 0; k < plan_.axes.size(); ++k) {
    const SweepAxis& axis = plan_.axes[k];
    if (axis.count == 0) continue;
    const std::size_t at = positions[axis.with.value_or(k)];
    if (axis.kind == SweepAxis::Kind::kList) {
      values[k] = axis.list[at];
    } else if (axis.kind == SweepAxis::Kind::kColumn) {
      computed(k, axis.column[at]);
    } else {
      computed(k, SpacedValue(axis.a, axis.b, axis.count, at));
    }
  }
  // Counts the random keys that are not normal, apart from k, so that adding a grid key does not
  // change the permutation a random key gets.
  std::size_t randomKey = 0;
  for (std::size_t k = 0; k < plan_.axes.size(); ++k) {
    const SweepAxis& axis = plan_.axes[k];
    if (axis.count != 0) continue;
    if (axis.kind == SweepAxis::Kind::kNormal) {
      computed(k, draws_.Normal(axis.a, axis.b));
      continue;
    }
    // Drawn for both designs, so each uses up one number per key here. The order of the keys fixes
    // which draw goes to which key.
    double u = draws_.Uniform(0.0, 1.0);
    if (plan_.design == SweepDesign::kLatinHypercube) {
      // The sample's stratum of this key, then a uniform place inside it.
      const StratumPermutation strata(plan_.samples, plan_.seed, gridPoint, randomKey);
      // With 4 samples, stratum 2 and u = 0.5 this is 2.5 / 4 = 0.625. The permutation gives each
      // sample of a grid point a different stratum, so each quarter of the range is used once.
      u = (static_cast<double>(strata(index % plan_.samples)) + u) / static_cast<double>(plan_.samples);
    }
    ++randomKey;
    computed(k, FromUnit(axis, u));
  }
  return values;
}

ScenarioFile CaseScenario(const SweepPlan& plan, std::span<const SweepValue> values) {
  ScenarioFile file = plan.base;
  // Saved here and put back after the loop, so that whatever SetValue does to this set, swept keys
  // do not end up among the command line's.
  const std::set<std::string, std::less<>> commandLine = file.commandLineKeys;
  for (std::size_t k = 0; k < plan.keys.size(); ++k) SetValue(file, plan.keys[k], *values[k]);
  file.commandLineKeys = commandLine;
  return file;
}

RandomDraws::RandomDraws(std::uint64_t seed) {
  // `seed` is a local copy that SplitMix64 advances, so the four words differ from one another.
  // They can therefore not all be zero, a state this generator would never leave.
  for (std::uint64_t& word : state_) word = SplitMix64(seed);
}

// The xoshiro256** step. The result and `t` are taken from the old state, and each later line uses
// words already updated above it, so changing the order changes the whole stream.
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
  // The top 53 bits scaled by 2^-53 give an exact double from 0 up to but not including 1, the
  // same on every platform.
  const double u = static_cast<double>(Next() >> 11) * 0x1.0p-53;
  return low + (high - low) * u;
}

double RandomDraws::Normal(double mean, double sd) {
  double u = 0.0, v = 0.0, s = 0.0;
  // The polar method: points are drawn in a square until one falls inside the unit circle. The
  // centre is refused too, as s = 0 would mean a logarithm of 0 and a division by 0. The number of
  // draws used therefore varies from call to call.
  do {
    u = Uniform(-1.0, 1.0);
    v = Uniform(-1.0, 1.0);
    s = u * u + v * v;
  } while (!(s > 0.0 && s < 1.0));
  // The second normal number the method could give from v is not kept, so no state other than the
  // generator's carries over between calls.
  return mean + sd * (u * std::sqrt(-2.0 * PortableLog(s) / s));  // sqrt is exactly rounded by IEEE 754
}

double PortableLog(double x) {
  int exponent = 0;
  double m = std::frexp(x, &exponent);  // exact: x = m * 2^exponent, m in [0.5, 1)
  // Brings m to between about 0.707 and 1.414, around 1, where z is small. For x = 10, frexp gives
  // 0.625 and 4, which become 1.25 and 3, so z = 0.25 / 2.25 = 1/9.
  if (m < 0.70710678118654752) {
    m *= 2.0;
    --exponent;
  }
  // ln m = 2 atanh(z), z = (m - 1) / (m + 1), |z| < 0.172: 12 terms reach
  // below the last bit of a double.
  const double z = (m - 1.0) / (m + 1.0);
  const double z2 = z * z;
  double series = 0.0;
  // Horner's scheme from the highest term down, for 1 + z2/3 + z2^2/5 and so on. The number of
  // terms and their order are fixed, which keeps the rounding the same everywhere.
  for (int k = 11; k >= 0; --k) series = series * z2 + 1.0 / static_cast<double>(2 * k + 1);
  constexpr double kLn2 = 0.69314718055994530942;
  // Valid for positive finite x only, which the callers ensure: Normal passes s between 0 and 1,
  // and log-uniform bounds are checked when read.
  return static_cast<double>(exponent) * kLn2 + 2.0 * z * series;
}

}  // namespace scenario
