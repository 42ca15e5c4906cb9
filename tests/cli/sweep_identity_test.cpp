// The plan facts the processes of a sweep compare: what differs is named, and the facts travel intact.
#include "cli/sweep_identity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "cli/sweep_result.h"
#include "tests/cli/temp_folder.h"

namespace {

using cli::PlanIdentity;

TEST(SweepIdentity, DifferencesNameEachFactShowingShortOnesAndOnlyNamingDigests) {
  const PlanIdentity mine{{"the block", "TAVIRON"}, {"scenario key 'stop_time'", "#0123"}, {"the seed", "1"}};
  struct Case {
    PlanIdentity other;
    const char* says;
  };
  const Case cases[] = {
      {mine, ""},
      {{{"the block", "PELDRASK"}, {"scenario key 'stop_time'", "#0123"}, {"the seed", "1"}},
       "the block ('TAVIRON' in process 0, 'PELDRASK' in process 2)"},
      {{{"the block", "TAVIRON"}, {"scenario key 'stop_time'", "#4567"}, {"the seed", "1"}},
       "scenario key 'stop_time'"},
      {{{"the block", "TAVIRON"}, {"scenario key 'stop_time'", "#0123"}},
       "the seed (only in process 0)"},
      {{{"the block", "TAVIRON"}, {"scenario key 'stop_time'", "#0123"}, {"the seed", "1"}, {"the table 't.csv'", "#89"}},
       "the table 't.csv' (only in process 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(cli::Differences(mine, "process 0", c.other, "process 2"), c.says);
  }
  PlanIdentity many, others;
  for (int i = 0; i < 7; ++i) {
    many.emplace_back("fact " + std::to_string(i), "a");
    others.emplace_back("fact " + std::to_string(i), "b");
  }
  const std::string text = cli::Differences(many, "process 0", others, "process 1");
  EXPECT_TRUE(text.ends_with("('a' in process 0, 'b' in process 1); and 3 more")) << text;
}

// A value's digest follows its type and bits, not its text: 1 and 1.0, 0.0
// and -0.0, a string and the same text as a key all differ.
TEST(SweepIdentity, ValueDigestsTellTypesAndBitsApart) {
  const auto digest = [](const toml::node& node) {
    cli::Digest d;
    d.Value(node);
    return d.Hex();
  };
  const toml::table values = toml::parse(R"(
a = 1
b = 1.0
c = 0.0
d = -0.0
e = "1"
f = [1, 2]
g = [[1], 2]
h = { x = 1 }
i = { y = 1 }
)");
  std::set<std::string> digests;
  for (auto&& [key, node] : values) digests.insert(digest(node));
  EXPECT_EQ(digests.size(), values.size());
  EXPECT_EQ(digest(*values.get("a")), digest(toml::value<std::int64_t>(1)));
}

// Sweeps that differ only in how their keys vary, in the design or in their
// own metrics are different plans, each difference named; the values of the
// cases are left equal here to show that the plan's facts tell them apart.
TEST(SweepIdentity, DesignsPairingsAndMetricsArePartOfThePlan) {
  const cli_testing::TempFolder folder;
  const std::string base = R"(block = "TAVIRON"
[sweep]
"parameters.phi_e_init" = [1, 2]
"parameters.phi_a_init" = { uniform = [0, 1] }
samples = 4
)";
  const auto identity = [&](const std::string& extra) {
    const scenario::SweepPlan plan = scenario::ReadSweepPlan(folder.Write("sweep.toml", base + extra));
    scenario::BlockDescription block;
    block.block = "TAVIRON";
    return cli::IdentityOf(plan, block, "0", {}, false);
  };
  struct Case {
    const char* extra;
    const char* says;
  };
  const Case cases[] = {
      {"design = \"latin_hypercube\"\n", "the design ('random' in process 0, 'latin_hypercube' in process 1)"},
      {"\"parameters.Block_E\" = { with = \"parameters.phi_e_init\", values = [0, 1] }\n",
       "the values of 'parameters.Block_E' (only in process 1)"},
      {"\"parameters.Block_E\" = [0, 1]\n", "the values of 'parameters.Block_E' (only in process 1)"},
      {"[metrics]\npeak = { signal = \"phi_e_deg\", kind = \"max\" }\n", "the metrics"},
  };
  const cli::PlanIdentity mine = identity("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    EXPECT_NE(cli::Differences(mine, "process 0", identity(c.extra), "process 1").find(c.says), std::string::npos)
        << cli::Differences(mine, "process 0", identity(c.extra), "process 1");
  }
  // A paired key and the same values as a grid key of their own: not one plan.
  EXPECT_NE(cli::Differences(identity(cases[1].extra), "process 0", identity(cases[2].extra), "process 1"), "");
}

TEST(SweepIdentity, APlanTravelsWithTheOutcome) {
  cli::ProcessOutcome outcome;
  outcome.plan = {{"the block", "TAVIRON"}, {"", ""}, {"scenario key 'a\nb'", "#ff"}};
  outcome.results = {{3, "ok", {1.5, -0.0}, {0.25, std::numeric_limits<double>::quiet_NaN()}}};
  const cli::ProcessOutcome back = cli::Decode(cli::Encode(outcome));
  EXPECT_EQ(back.plan, outcome.plan);
  ASSERT_EQ(back.results.size(), 1U);
  EXPECT_EQ(back.results[0].index, 3U);
  EXPECT_TRUE(std::signbit(back.results[0].metrics[1])) << "doubles travel as their bits";
  ASSERT_EQ(back.results[0].samples.size(), 2U);
  EXPECT_TRUE(std::isnan(back.results[0].samples[1]));
  std::string truncated = cli::Encode(outcome);
  truncated.pop_back();
  EXPECT_THROW(cli::Decode(truncated), std::runtime_error);
}

}  // namespace
