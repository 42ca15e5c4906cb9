// A sweep's plan: the base scenario and the list of cases, each a value for every swept key.
//
// A sweep file is a scenario with a [sweep] table, or names one with
// `scenario = "file.toml"`. Each entry of [sweep] is a scenario key with
// - a list of values (any TOML values): a grid over them;
// - { from = a, to = b, count = n }: n evenly spaced numbers from a to b,
//   rounded to 15 significant digits;
// - { with = "OTHER", values = [...] } or { with = "OTHER", from = a, to = b }:
//   values that go along with those of an earlier grid key instead of
//   multiplying the cases;
// - { uniform = [a, b] }, { log_uniform = [a, b] } or { normal = [mean, sd] }:
//   a random number per sample, with `samples = N` (and `seed`, default 1,
//   and `design = "latin_hypercube"` to stratify them) in [sweep].
// `cases` in [sweep], a CSV file of cases or an array of tables, lists cases
// whose keys vary together. The cases are the product of the grid keys (a
// case list or a paired group counting once), the first listed varying
// slowest; with `samples`, each grid point runs `samples` times with fresh
// draws of the random keys. The draws come from xoshiro256** seeded by
// splitmix64 and transformed with arithmetic only (see RandomDraws and
// sweep_designs.h), so a plan is the same on every platform.
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "scenario/scenario.h"

namespace scenario {

// A random stream that gives the same numbers on every platform:
// xoshiro256** seeded through splitmix64, uniform doubles from the top 53 bits,
// normal ones by the polar method with a logarithm of its own (no libm call).
class RandomDraws {
 public:
  explicit RandomDraws(std::uint64_t seed);
  std::uint64_t Next();
  double Uniform(double low, double high);  // low + (high - low) * u, u in [0, 1)
  double Normal(double mean, double sd);    // mean + sd * z, one z of each accepted pair

 private:
  std::uint64_t state_[4];
};

// The natural logarithm of a positive, finite x from exact scaling and a fixed
// series, so that its bits never depend on the platform's math library.
double PortableLog(double x);

// One value of a swept key; the cases of a grid share them.
using SweepValue = std::shared_ptr<const toml::node>;

// How one swept key takes its values.
struct SweepAxis {
  enum class Kind { kList, kSpaced, kUniform, kNormal, kLogUniform, kColumn };
  Kind kind = Kind::kList;
  std::vector<SweepValue> list;  // kList: the values as written
  double a = 0.0, b = 0.0;       // kSpaced: from, to; kUniform, kLogUniform: [low, high); kNormal: mean, sd
  std::size_t count = 0;         // the grid values: list.size(), the spaced count, the rows; 0 for a random key
  std::vector<double> column;    // kColumn: the values of a case table's column
  // A grid key that varies together with the grid key `with` (a paired key,
  // a case list's later keys) takes its value at that key's position.
  std::optional<std::size_t> with;
};

// How the random keys are drawn for the samples of a grid point.
enum class SweepDesign {
  kRandom,          // independent draws
  kLatinHypercube,  // each uniform key's range in `samples` strata, each stratum drawn once
};

// A plan holds how the cases are made, never the cases themselves, so that its
// size does not grow with their number: CaseGenerator makes them in order.
struct SweepPlan {
  std::filesystem::path sweepFile;
  // The scenario the cases start from: its [output] removed (a sweep writes
  // its own outputs), the command line's overrides applied by the caller.
  ScenarioFile base;
  std::vector<std::string> keys;  // the swept keys, in the file's order
  std::vector<SweepAxis> axes;    // axes[k]: how keys[k] varies
  std::optional<std::filesystem::path> caseFile;  // the CSV file `cases` names
  std::size_t samples = 1;        // runs per grid point
  std::uint64_t seed = 1;
  SweepDesign design = SweepDesign::kRandom;
  std::size_t caseCount = 0;
  // The sweep file's [metrics] (an empty table without one): the summary's
  // own metrics, checked against the block when its description is known.
  // Held within the file as parsed, which knows each key's line.
  std::shared_ptr<const toml::table> file;
  const toml::table& metrics() const;
  // The sweep file's [output]: the summary's path (nullopt: the default) and
  // whether saved runs log the states.
  std::optional<std::filesystem::path> summary;
  bool states = false;
};

// More cases than this are refused before anything runs: a typo in a count
// should not fill the disk or keep the machine busy for days.
inline constexpr std::size_t kMaxSweepCases = 10'000'000;

// Reads the sweep file and its plan. Throws ScenarioError naming the file and
// key of every fault: a malformed [sweep] entry, a named scenario outside the
// sweep file's folder, a swept key the scenario cannot take, a key swept
// together with a table that holds it, bounds whose values overflow.
SweepPlan ReadSweepPlan(const std::filesystem::path& sweepFile);

// The cases of a plan in case order, each made when asked for: the grid point
// from the case's number, the random keys drawn in case order and key order
// (the draws of a case depend on every case before it, so the order is fixed).
class CaseGenerator {
 public:
  explicit CaseGenerator(const SweepPlan& plan);

  // The number (from 0) of the case Next() gives.
  std::size_t index() const { return index_; }
  // The next case's values, values[k] for plan.keys[k]. Throws ScenarioError
  // naming the key and the case for a value that comes out non-finite (a
  // normal draw far out of a huge standard deviation).
  std::vector<SweepValue> Next();

 private:
  const SweepPlan& plan_;
  RandomDraws draws_;
  std::size_t index_ = 0;
};

// A case's scenario: the base with the case's values set. The values count as
// written in the sweep file (paths among them stay inside its folder).
ScenarioFile CaseScenario(const SweepPlan& plan, std::span<const SweepValue> values);

}  // namespace scenario
