// A sweep's plan: the base scenario and the list of cases, each a value for every swept key.
//
// A sweep file is a scenario with a [sweep] table, or names one with
// `scenario = "file.toml"`. Each entry of [sweep] is a scenario key with
// - a list of values (any TOML values): a grid over them;
// - { from = a, to = b, count = n }: n evenly spaced numbers from a to b,
//   rounded to 15 significant digits;
// - { uniform = [a, b] } or { normal = [mean, sd] }: a random number per
//   sample, with `samples = N` (and `seed`, default 1) in [sweep].
// The cases are the product of the grid keys, the first listed varying
// slowest; with `samples`, each grid point runs `samples` times with fresh
// draws of the random keys. The draws come from xoshiro256** seeded by
// splitmix64 and transformed with arithmetic only (see RandomDraws), so a
// plan is the same on every platform.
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

// One value of a swept key; the cases of a grid share them.
using SweepValue = std::shared_ptr<const toml::node>;

struct SweepPlan {
  std::filesystem::path sweepFile;
  // The scenario the cases start from: its [output] removed (a sweep writes
  // its own outputs), the command line's overrides applied by the caller.
  ScenarioFile base;
  std::vector<std::string> keys;               // the swept keys, in the file's order
  std::vector<std::vector<SweepValue>> cases;  // cases[i][k]: the value of keys[k] in case i
  // The sweep file's [output]: the summary's path (nullopt: the default) and
  // whether saved runs log the states.
  std::optional<std::filesystem::path> summary;
  bool states = false;
};

// Reads the sweep file and expands its plan. Throws ScenarioError naming the
// file and key of every fault: a malformed [sweep] entry, a named scenario
// outside the sweep file's folder, a swept key the scenario cannot take.
SweepPlan ReadSweepPlan(const std::filesystem::path& sweepFile);

// Case `index` of the plan: the base with the case's values set. The values
// count as written in the sweep file (paths among them stay inside its folder).
ScenarioFile CaseScenario(const SweepPlan& plan, std::size_t index);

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

}  // namespace scenario
