// The facts of a sweep's plan that its processes compare.
#include "cli/sweep_identity.h"

#include <fmt/format.h>

#include <bit>
#include <fstream>
#include <map>
#include <sstream>

#include "scenario/message_text.h"

namespace cli {

namespace {

// A fact held as a digest: compared, never shown.
constexpr char kDigestMark = '#';

// The file's bytes, or a mark that it could not be read (a process that cannot
// read a table fails its own check; this only has to differ).
std::string FileDigest(const std::filesystem::path& file) {
  // Differing contents give differing facts without the file itself being passed between
  // processes.
  Digest digest;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    digest.Bytes("unreadable");
    return kDigestMark + digest.Hex();
  }
  // The last read usually fills only part of the buffer and fails, so gcount decides whether a
  // tail remains. Each chunk enters with its length: 70000 bytes go in as 65536 and then 4464. The
  // chunk size therefore shapes the digest, and processes that compare must use the same one.
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) digest.Bytes(std::string_view(chunk, static_cast<std::size_t>(in.gcount())));
  return kDigestMark + digest.Hex();
}

// Every value of the scenario under its dotted key, arrays whole.
void AddLeaves(const toml::table& table, const std::string& prefix, PlanIdentity& facts) {
  for (auto&& [key, node] : table) {
    const std::string name = prefix.empty() ? std::string(key.str()) : prefix + "." + std::string(key.str());
    // Nested tables are walked so that a difference can be named by its full key. An empty table
    // adds no fact.
    if (const toml::table* inner = node.as_table()) {
      AddLeaves(*inner, name, facts);
      continue;
    }
    Digest digest;
    digest.Value(node);
    facts.emplace_back(fmt::format("scenario key '{}'", scenario::Shown(name)), kDigestMark + digest.Hex());
  }
}

// The list and the column are preceded by their lengths, so a value cannot pass from one to the
// other unnoticed.
std::string AxisDigest(const scenario::SweepAxis& axis) {
  Digest digest;
  digest.Word(static_cast<std::uint64_t>(axis.kind));
  digest.Word(axis.list.size());
  for (const scenario::SweepValue& value : axis.list) digest.Value(*value);
  digest.Number(axis.a);
  digest.Number(axis.b);
  digest.Word(axis.count);
  digest.Word(axis.column.size());
  for (const double value : axis.column) digest.Number(value);
  // Shifted by one so that an axis tied to index 0 differs from one that is not tied at all.
  digest.Word(axis.with ? *axis.with + 1 : 0);
  return kDigestMark + digest.Hex();
}

}  // namespace

// Each byte is mixed into the state before the next is read, so the order of the bytes counts.
// Changing these steps changes every digest, and processes running different builds would no
// longer agree.
void Digest::Raw(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    state_ ^= bytes[i];
    state_ *= 0x100000001B3ULL;
  }
}

// Splits the word by shifts, lowest byte first, so machines of either byte order get the same
// digest: 258 goes in as 2, 1 and six zeros.
void Digest::Word(std::uint64_t word) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(word >> (8 * i));
  Raw(bytes, sizeof bytes);
}

// The length goes first, which keeps "ab" then "c" apart from "a" then "bc".
void Digest::Bytes(std::string_view bytes) {
  Word(bytes.size());
  Raw(bytes.data(), bytes.size());
}

// Takes the exact bits, with no rounding through text; 0.0 and -0.0 therefore count as different.
void Digest::Number(double value) { Word(std::bit_cast<std::uint64_t>(value)); }

// The type goes first, so the integer 1 and the float 1.0 differ. toml++ walks a table in sorted
// key order, so the order of keys in the file makes no difference, while the order of array
// elements does.
void Digest::Value(const toml::node& node) {
  Word(static_cast<std::uint64_t>(node.type()));
  if (const toml::table* table = node.as_table()) {
    Word(table->size());
    for (auto&& [key, value] : *table) {
      Bytes(key.str());
      Value(value);
    }
  } else if (const toml::array* array = node.as_array()) {
    Word(array->size());
    for (const toml::node& element : *array) Value(element);
  } else if (const auto* floating = node.as_floating_point()) {
    Number(floating->get());
  } else if (const auto* integer = node.as_integer()) {
    Word(static_cast<std::uint64_t>(integer->get()));
  } else if (const auto* boolean = node.as_boolean()) {
    Word(boolean->get() ? 1 : 0);
  } else if (const auto* text = node.as_string()) {
    Bytes(text->get());
  } else {  // dates and times, as TOML writes them
    std::ostringstream written;
    node.visit([&](const auto& concrete) { written << concrete; });
    Bytes(written.str());
  }
}

std::string Digest::Hex() const { return fmt::format("{:016x}", state_); }

// Builds the list of named facts that Differences compares. Short settings are kept as text so
// that a message can show them; files, axes and metrics go in as marked digests. The argument
// cases is already a digest in hex and only gets the mark.
PlanIdentity IdentityOf(const scenario::SweepPlan& plan, const scenario::BlockDescription& block,
                        const std::string& cases, const std::set<std::filesystem::path>& tables, bool savesRuns) {
  PlanIdentity facts{{"the block", block.block}, {"the block's description", FileDigest(block.file)}};
  AddLeaves(plan.base.root, "", facts);
  std::string keys;
  for (const std::string& key : plan.keys) keys += (keys.empty() ? "" : ", ") + key;
  facts.emplace_back("the swept keys", keys);
  for (std::size_t k = 0; k < plan.keys.size(); ++k) {
    facts.emplace_back(fmt::format("the values of '{}'", scenario::Shown(plan.keys[k])), AxisDigest(plan.axes[k]));
  }
  facts.emplace_back("the samples", fmt::format("{}", plan.samples));
  facts.emplace_back("the seed", fmt::format("{}", plan.seed));
  facts.emplace_back("the design",
                     plan.design == scenario::SweepDesign::kLatinHypercube ? "latin_hypercube" : "random");
  facts.emplace_back("the number of cases", fmt::format("{}", plan.caseCount));
  facts.emplace_back("the values of the cases", kDigestMark + cases);
  Digest metrics;
  metrics.Value(plan.metrics());
  facts.emplace_back("the metrics", kDigestMark + metrics.Hex());
  // Named from the scenario's folder: the same tables may lie elsewhere on another machine.
  const std::filesystem::path folder = plan.base.path.parent_path();
  for (const std::filesystem::path& table : tables) {
    // The relative path is empty when none can be formed, for instance between two drives, and the
    // full path then names the table. From the folder /data/a, /data/a/t/x.csv is named t/x.csv.
    const std::filesystem::path relative = table.lexically_relative(folder);
    facts.emplace_back(fmt::format("the table '{}'", scenario::Shown((relative.empty() ? table : relative).string())),
                       FileDigest(table));
  }
  // The states setting counts only when runs are saved; otherwise processes that differ in it
  // alone still agree here.
  facts.emplace_back("the saved runs", !savesRuns ? "none" : plan.states ? "with the states" : "without the states");
  return facts;
}

// Matches facts by name, not by position, and returns an empty text when the two lists agree.
// Differences come in the order of mine, followed by the facts that only other has.
std::string Differences(const PlanIdentity& mine, std::string_view mineName, const PlanIdentity& other,
                        std::string_view otherName) {
  constexpr std::size_t kShown = 4;
  const std::map<std::string, std::string> theirs(other.begin(), other.end());
  std::vector<std::string> differing;
  std::set<std::string> seen;
  const auto note = [&](const std::string& name, const std::string* here, const std::string* there) {
    const auto shown = [](const std::string* value) { return fmt::format("'{}'", scenario::Shown(*value)); };
    const bool digest = (here != nullptr && here->starts_with(kDigestMark)) ||
                        (there != nullptr && there->starts_with(kDigestMark));
    // Handled first because shown follows its pointer, which is null on the side lacking the fact.
    if (here == nullptr || there == nullptr) {
      differing.push_back(fmt::format("{} (only in {})", name, here == nullptr ? otherName : mineName));
    } else {
      // A digest would tell the reader nothing, so only the name of the fact is given.
      differing.push_back(digest ? name
                                 : fmt::format("{} ({} in {}, {} in {})", name, shown(here), mineName, shown(there),
                                               otherName));
    }
  };
  for (const auto& [name, value] : mine) {
    seen.insert(name);
    const auto found = theirs.find(name);
    if (found == theirs.end()) {
      note(name, &value, nullptr);
    } else if (found->second != value) {
      note(name, &value, &found->second);
    }
  }
  for (const auto& [name, value] : other) {
    if (!seen.contains(name)) note(name, nullptr, &value);
  }
  std::string text;
  for (std::size_t i = 0; i < differing.size() && i < kShown; ++i) text += (i == 0 ? "" : "; ") + differing[i];
  // Six differences show the first four and then "; and 2 more".
  if (differing.size() > kShown) text += fmt::format("; and {} more", differing.size() - kShown);
  return text;
}

}  // namespace cli
