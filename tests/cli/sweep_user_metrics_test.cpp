// The sweep file's own metrics: read and refused against the block's description, and computed on small trajectories.
#include "cli/sweep_user_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cli/sweep_metrics.h"
#include "scenario/scenario_error.h"
#include "tests/cli/temp_folder.h"

namespace {

using cli::UserMetric;
using Kind = cli::UserMetric::Kind;

// The description is read from the source tree on the first call and shared by the later ones.
// Being static, it outlives the references handed out.
const scenario::BlockDescription& Taviron() {
  static const scenario::BlockDescription description =
      scenario::ReadBlockDescription(std::filesystem::path(PLANTSIM_SOURCE_DIR) / "twin_rotor" / "TAVIRON.toml");
  return description;
}

std::vector<UserMetric> Read(const cli_testing::TempFolder& folder, const std::string& metrics) {
  const scenario::SweepPlan plan = scenario::ReadSweepPlan(folder.Write(
      "sweep.toml", "block = \"TAVIRON\"\n[sweep]\n\"parameters.phi_e_init\" = [1]\n[metrics]\n" + metrics));
  // These stand for the summary columns already in use. The refusal test collides with \"status\"
  // and \"phi_e_deg.max\".
  const std::vector<std::string> taken{"case", "status", "phi_e_deg.max", "parameters.phi_e_init"};
  return cli::ReadUserMetrics(plan, Taviron(), taken);
}

TEST(SweepUserMetrics, AreReadInTheFilesOrderAndFindOutputsAndStates) {
  const cli_testing::TempFolder folder;
  const std::vector<UserMetric> metrics = Read(folder, R"(
rise = { signal = "phi_e_deg", kind = "crossing", level = 0, direction = "rising" }
azimuth = { signal = "phi_a_deg", kind = "time_of_max" }
rate = { signal = "phi_e_rate", kind = "settling_time", value = 0, band = 0.5 }
)");
  ASSERT_EQ(metrics.size(), 3U);
  EXPECT_EQ(metrics[0].name, "rise");
  EXPECT_EQ(metrics[0].kind, Kind::kCrossing);
  // A rising direction is stored as 1; the trajectory test below uses -1 for falling.
  EXPECT_EQ(metrics[0].direction, 1);
  // The state flag tells which list the element counts in: phi_e_deg and phi_a_deg are outputs 0
  // and 1, while phi_e_rate is found among the states.
  EXPECT_FALSE(metrics[0].state);
  EXPECT_EQ(metrics[0].element, 0U);
  EXPECT_EQ(metrics[1].element, 1U);
  EXPECT_TRUE(metrics[2].state);
  EXPECT_EQ(metrics[2].element, 6U);  // the seventh state
  EXPECT_EQ(metrics[2].band, 0.5);
  // One metric on a state is enough, although the other two read outputs.
  EXPECT_TRUE(cli::FollowsStates(metrics));
}

TEST(SweepUserMetrics, MalformedMetricsAreRefusedNamingTheirKey) {
  struct Case {
    const char* metrics;
    const char* says;
  };
  // Each entry pairs a metric with a fragment its message must contain. In the last one the
  // doubled backslash leaves the escape to TOML, so the key holds a line break while the file
  // keeps it on one line.
  const Case cases[] = {
      {"peak = { signal = \"phi_e_degs\", kind = \"max\" }\n",
       "key 'metrics.peak.signal': the block has no output or state named 'phi_e_degs' (outputs: phi_e_deg, "},
      {"peak = { kind = \"max\" }\n", "key 'metrics.peak.signal': missing"},
      {"peak = { signal = \"phi_e_deg\", kind = \"peak\" }\n",
       "key 'metrics.peak.kind': unknown kind 'peak'; expected one of final, min, max, time_of_min"},
      {"peak = { signal = \"phi_e_deg\" }\n", "key 'metrics.peak.kind': missing"},
      {"err = { signal = \"phi_e_deg\", kind = \"iae\" }\n", "key 'metrics.err.value': missing"},
      {"rise = { signal = \"phi_e_deg\", kind = \"crossing\" }\n", "key 'metrics.rise.level': missing"},
      {"rise = { signal = \"phi_e_deg\", kind = \"crossing\", level = 1, direction = \"up\" }\n",
       "key 'metrics.rise.direction': expected \"rising\" or \"falling\""},
      {"s = { signal = \"phi_e_deg\", kind = \"settling_time\", value = 1 }\n", "key 'metrics.s.band': missing"},
      {"s = { signal = \"phi_e_deg\", kind = \"settling_time\", value = 1, band = -1 }\n", "the band -1 is negative"},
      {"s = { signal = \"phi_e_deg\", kind = \"final\", level = 1 }\n", "key 'metrics.s.level'"},
      {"s = \"phi_e_deg\"\n", "key 'metrics.s': expected a table"},
      {"\"phi_e_deg.max\" = { signal = \"phi_e_deg\", kind = \"max\" }\n",
       "key 'metrics.phi_e_deg.max': the summary already has a column 'phi_e_deg.max'"},
      {"status = { signal = \"phi_e_deg\", kind = \"max\" }\n", "the summary already has a column 'status'"},
      {"\"two\\nlines\" = { signal = \"phi_e_deg\", kind = \"max\" }\n", "one line of text, not empty"},
  };
  const cli_testing::TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metrics);
    // The message is checked as well as the type, so the error is caught by hand, and a metric
    // that is accepted has to be reported as a failure explicitly.
    try {
      Read(folder, c.metrics);
      ADD_FAILURE() << "accepted";
    } catch (const scenario::ScenarioError& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find("sweep.toml:5: "), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
}

// y from a run that starts at t = 1: 0, 4, 2, 5, 3 at t = 1 .. 5, and a state x = 10 y.
TEST(SweepUserMetrics, EachKindOnAHandWorkedTrajectory) {
  struct Case {
    UserMetric metric;
    double expected;  // NaN: undefined
  };
  const double undefined = std::nan("");
  // After the kind the fields are the state flag, the element, the value or level, the band and
  // the direction. Times are expected relative to the start at t = 1: the maximum 5 at t = 4 gives
  // 3. The level 3 is three quarters of the way from 0 to 4, which gives 0.75, and halfway from 4
  // down to 2 at t = 2.5, which gives 1.5.
  const Case cases[] = {
      {{"", Kind::kFinal}, 3.0},
      {{"", Kind::kMin}, 0.0},
      {{"", Kind::kMax}, 5.0},
      {{"", Kind::kMax, true}, 50.0},
      {{"", Kind::kTimeOfMin}, 0.0},
      {{"", Kind::kTimeOfMax}, 3.0},
      // e = y - 3: -3, 1, -1, 2, 0, each interval with a sign change split at its zero.
      {{"", Kind::kIae, false, 0, 3.0}, 10.0 / 8.0 + 0.5 + 5.0 / 6.0 + 1.0},
      // 3 first reached on the way from 0 to 4, first left downwards from 4 to 2.
      {{"", Kind::kCrossing, false, 0, 3.0}, 0.75},
      {{"", Kind::kCrossing, false, 0, 3.0, 0.0, 1}, 0.75},
      {{"", Kind::kCrossing, false, 0, 3.0, 0.0, -1}, 1.5},
      {{"", Kind::kCrossing, false, 0, 0.0}, undefined},  // starting at the level is no crossing
      {{"", Kind::kCrossing, false, 0, 9.0}, undefined},
      // |e| within 1.5 of 3 at t = 2 and 3, out at 4 (e = 2), back in at 4.25 on the way to 0.
      {{"", Kind::kSettlingTime, false, 0, 3.0, 1.5}, 3.25},
      {{"", Kind::kSettlingTime, false, 0, 3.0, 5.0}, 0.0},
      {{"", Kind::kSettlingTime, false, 0, 0.0, 1.0}, undefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.metric.kind));
    std::vector<UserMetric> metrics{c.metric};
    // The second argument is the start time. With 0 there, each expected time would come out 1 too
    // large.
    cli::UserMetricValues values(metrics, 1.0);
    for (const auto& [t, y] : {std::pair{1.0, 0.0}, {2.0, 4.0}, {3.0, 2.0}, {4.0, 5.0}, {5.0, 3.0}}) {
      // The second output and the state differ from y so that reading the wrong signal shows: the
      // maximum is 5 for y, 0 for -y and 50 for the state.
      const double outputs[] = {y, -y}, states[] = {10.0 * y};
      values.Record(t, outputs, states);
    }
    std::vector<double> got;
    values.AppendTo(got);
    ASSERT_EQ(got.size(), 1U);
    // NaN equals nothing, itself included, so an undefined result needs its own check.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got[0])) << got[0];
    } else {
      EXPECT_DOUBLE_EQ(got[0], c.expected);
    }
  }
}

// The summary's own metrics come after the built-in ones, empty for a run with no rows.
TEST(SweepUserMetrics, FollowTheBuiltInMetrics) {
  // \"peak\" reads output 0 by default and \"low\" names output 1, so a mix-up of the two outputs
  // changes both values.
  const std::vector<UserMetric> metrics{{"peak", Kind::kMax}, {"low", Kind::kMin, false, 1}};
  cli::RunMetrics run(2, {}, 0.0, metrics);
  // Final, minimum and maximum for each of the two outputs make six values, and the two own
  // metrics follow at 6 and 7. No ports are asked for, so no set point metrics come between them.
  EXPECT_EQ(run.Values({}).size(), 8U);
  EXPECT_TRUE(std::isnan(run.Values({})[6]));
  const double outputs[] = {1.0, -2.0};
  // After a single row the minimum and the maximum of an output are both that row's value.
  run.Record(0.0, outputs, {}, {});
  const std::vector<double> values = run.Values({});
  EXPECT_EQ(values[6], 1.0);
  EXPECT_EQ(values[7], -2.0);
}

}  // namespace
