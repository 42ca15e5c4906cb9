// Sweep plans: the cases a sweep file expands to, in order, and the faults it is refused for.
#include "scenario/sweep_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "scenario/scenario_error.h"
#include "tests/cli/temp_folder.h"

namespace {

using cli_testing::TempFolder;

constexpr const char* kScenario = "block = \"TAVIRON\"\nstop_time = 1.0\n";

scenario::SweepPlan Plan(const TempFolder& folder, const std::string& sweep) {
  return scenario::ReadSweepPlan(folder.Write("sweep.toml", std::string(kScenario) + sweep));
}

// Every case's values, made in order.
std::vector<std::vector<scenario::SweepValue>> Cases(const scenario::SweepPlan& plan) {
  scenario::CaseGenerator generator(plan);
  std::vector<std::vector<scenario::SweepValue>> cases;
  for (std::size_t i = 0; i < plan.caseCount; ++i) cases.push_back(generator.Next());
  return cases;
}

using CaseList = std::vector<std::vector<scenario::SweepValue>>;

double Number(const CaseList& cases, std::size_t index, std::size_t key) {
  return cases.at(index).at(key)->value<double>().value();
}

TEST(SweepPlan, GridsMultiplyInTheFilesOrderTheFirstKeySlowest) {
  const TempFolder folder;
  // Listed out of alphabetical order: the plan follows the file, not toml++'s sorted keys.
  const scenario::SweepPlan plan = Plan(folder, R"([sweep]
"parameters.phi_e_init" = [-45, 0]
"inputs.rotor_e_cmd.value" = { from = 0.1, to = 0.6, count = 6 }
)");
  ASSERT_EQ(plan.keys, (std::vector<std::string>{"parameters.phi_e_init", "inputs.rotor_e_cmd.value"}));
  ASSERT_EQ(plan.caseCount, 12U);
  const CaseList cases = Cases(plan);
  const double spaced[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(Number(cases, i, 0), i < 6 ? -45.0 : 0.0) << i;
    EXPECT_EQ(Number(cases, i, 1), spaced[i % 6]) << i;  // the literal's double, not one ulp beside it
  }
  EXPECT_FALSE(plan.base.root.contains("sweep"));

  const scenario::ScenarioFile third = scenario::CaseScenario(plan, cases[2]);
  EXPECT_EQ(third.root.at_path("parameters.phi_e_init").value<double>(), -45.0);
  EXPECT_EQ(third.root.at_path("inputs.rotor_e_cmd.value").value<double>(), 0.3);
  EXPECT_TRUE(third.commandLineKeys.empty()) << "swept values are the sweep file's, not the command line's";
}

TEST(SweepPlan, RandomDrawsRepeatForASeedAndFollowTheirDistributions) {
  const TempFolder folder;
  const std::string sweep = R"([sweep]
"parameters.phi_e_init" = [1, 2]
samples = 500
seed = SEED
"parameters.phi_a_init" = { uniform = [-30, 30] }
"parameters.Block_A" = { normal = [5, 2] }
)";
  const auto withSeed = [&](int seed) {
    std::string text = sweep;
    text.replace(text.find("SEED"), 4, std::to_string(seed));
    return Plan(folder, text);
  };
  const scenario::SweepPlan plan = withSeed(7);
  ASSERT_EQ(plan.caseCount, 1000U);
  const CaseList cases = Cases(plan);
  EXPECT_EQ(Number(cases, 499, 0), 1.0);
  EXPECT_EQ(Number(cases, 500, 0), 2.0) << "each grid point runs every sample";

  const CaseList again = Cases(withSeed(7));
  const CaseList other = Cases(withSeed(8));
  double sum = 0.0, squares = 0.0;
  std::set<double> distinct;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const double uniform = Number(cases, i, 1), normal = Number(cases, i, 2);
    EXPECT_EQ(uniform, Number(again, i, 1));
    EXPECT_EQ(normal, Number(again, i, 2));
    EXPECT_GE(uniform, -30.0);
    EXPECT_LT(uniform, 30.0);
    distinct.insert(uniform);
    sum += normal;
    squares += normal * normal;
  }
  EXPECT_NE(Number(cases, 0, 1), Number(other, 0, 1));
  EXPECT_EQ(distinct.size(), cases.size());
  const double mean = sum / 1000.0, sd = std::sqrt(squares / 1000.0 - mean * mean);
  EXPECT_NEAR(mean, 5.0, 0.25);
  EXPECT_NEAR(sd, 2.0, 0.2);
}

// The first draws of seed 1, pinned: a plan must give these bits on every
// platform and build (they use integer arithmetic, IEEE operations and sqrt only).
TEST(SweepPlan, TheDrawsOfASeedAreFixedBits) {
  scenario::RandomDraws draws(1);
  EXPECT_EQ(draws.Next(), 0xB3F2AF6D0FC710C5ULL);
  EXPECT_EQ(draws.Uniform(0.0, 1.0), 0x1.0a76ab2c8e6c9p-1);
  EXPECT_EQ(draws.Normal(0.0, 1.0), 0x1.4d55c9633557cp+0);
}

TEST(SweepPlan, PortableLogMatchesTheLibrarysToTheLastBits) {
  for (const double x : {1e-300, 1e-9, 0.001, 0.3, 0.5, 0.7071, 0.99999999, 1.0, 1.5, 2.0, 10.0, 12345.678, 1e300}) {
    EXPECT_NEAR(scenario::PortableLog(x), std::log(x), 4e-16 * std::max(1.0, std::fabs(std::log(x)))) << x;
  }
}

TEST(SweepPlan, MalformedSweepsAreRefusedNamingFileAndKey) {
  struct Case {
    const char* sweep;
    const char* says;
  };
  const Case cases[] = {
      {"", "key 'sweep': missing"},
      {"[sweep]\n", "no key to sweep"},
      {"[sweep]\n\"parameters.phi_e_init\" = []\n", "key 'sweep.parameters.phi_e_init': an empty list"},
      {"[sweep]\n\"parameters.phi_e_init\" = 3\n", "expected a list of values"},
      {"[sweep]\n\"parameters.phi_e_init\" = { from = 1, to = 2 }\n", "'sweep.parameters.phi_e_init.count': missing"},
      {"[sweep]\n\"parameters.phi_e_init\" = { from = 1, to = 2, count = 0 }\n", "expected a count from 1"},
      {"[sweep]\n\"parameters.phi_e_init\" = { from = 1, to = 2, count = 3, step = 1 }\n",
       "'sweep.parameters.phi_e_init.step'"},
      {"[sweep]\n\"parameters.phi_e_init\" = { uniform = [2, 1] }\nsamples = 3\n", "not increasing"},
      {"[sweep]\n\"parameters.phi_e_init\" = { normal = [0, -1] }\nsamples = 3\n", "is negative"},
      {"[sweep]\n\"parameters.phi_e_init\" = { uniform = [0, \"a\"] }\nsamples = 3\n", "two finite numbers"},
      {"[sweep]\n\"parameters.phi_e_init\" = { uniform = [0, 1] }\n", "needs `samples = N`"},
      {"[sweep]\n\"parameters.phi_e_init\" = [1]\nsamples = 3\n", "'sweep.samples': no key is random"},
      {"[sweep]\n\"parameters.phi_e_init\" = [1]\nseed = 3\n", "'sweep.seed'"},
      {"[sweep]\nblock = [\"PELDRASK\"]\n", "a sweep runs one block"},
      {"[sweep]\n\"output.csv\" = [\"a.csv\"]\n", "cannot be swept"},
      {"[sweep]\n\"stop_time.x\" = [1]\n", "cannot go below it"},
      {"[sweep]\n\"parameters.phi_e_init\" = [1]\n[output]\ncsv = \"../out.csv\"\n",
       "leads out of the sweep file's folder"},
      {"[sweep]\n\"parameters.phi_e_init\" = [1]\n[output]\ncsv = \"/tmp/out.csv\"\n", "is an absolute path"},
      {"[sweep]\n\"parameters.phi_e_init\" = [1]\n[output]\nplot = \"a.png\"\n", "key 'output.plot'"},
      {"[sweep]\n\"parameters.phi_e_init\" = { from = 0, to = 1, count = 4000 }\n"
       "\"parameters.phi_a_init\" = { from = 0, to = 1, count = 4000 }\n",
       "16000000 cases (4000 values of 'parameters.phi_e_init' x 4000 values of 'parameters.phi_a_init'); more "
       "than 10000000 cases"},
      // A key and a table that holds it, in either order: the later one would
      // replace the earlier one's values, or be set inside them.
      {"[sweep]\n\"inputs.rotor_e_cmd.kp\" = [1, 2]\n\"inputs.rotor_e_cmd\" = [{ type = \"constant\" }]\n",
       "key 'sweep.inputs.rotor_e_cmd': holds the swept key 'inputs.rotor_e_cmd.kp'"},
      {"[sweep]\n\"inputs.rotor_e_cmd\" = [{ type = \"constant\" }]\n\"inputs.rotor_e_cmd.kp\" = [1, 2]\n",
       "key 'sweep.inputs.rotor_e_cmd.kp': lies inside the swept key 'inputs.rotor_e_cmd'"},
      {"[sweep]\n\"inputs.rotor_e_cmd.kp\" = [1]\n\"parameters.Block_E\" = [0]\n\"inputs\" = [{}]\n",
       "key 'sweep.inputs': holds the swept key 'inputs.rotor_e_cmd.kp'"},
      // Finite bounds whose values or draws are not finite numbers.
      {"[sweep]\n\"parameters.phi_e_init\" = { from = -1e308, to = 1e308, count = 3 }\n", "are too far apart"},
      {"[sweep]\n\"parameters.phi_e_init\" = { uniform = [-1e308, 1e308] }\nsamples = 3\n", "are too far apart"},
      {"[sweep]\n\"parameters.phi_e_init\" = { normal = [1.7e308, 1e308] }\nsamples = 3\n",
       "key 'parameters.phi_e_init': its value in case 1 is not a finite number"},
      // Dotted TOML keys make nested tables; the message names the key as written.
      {"[sweep]\n\"inputs\".rotor_e_cmd.kp = [1, 2]\n", "'\"inputs\".rotor_e_cmd.kp' is a dotted TOML key"},
      {"[sweep]\ninputs . rotor_e_cmd.\"kp\" = [1, 2]\n", "'inputs . rotor_e_cmd.\"kp\"' is a dotted TOML key"},
      {"[sweep]\n\"parameters.Block_E\" = [0]\nparameters.phi_e_init = { from = 1, to = 2, count = 2 }\n",
       "'parameters.phi_e_init' is a dotted TOML key"},
      {"[sweep.inputs]\nrotor_e_cmd.kp = [1]\n", "'inputs.rotor_e_cmd.kp' is a dotted TOML key"},
  };
  const TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sweep);
    try {
      Plan(folder, c.sweep);
      ADD_FAILURE() << "accepted";
    } catch (const scenario::ScenarioError& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find("sweep.toml"), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
}

// Keys that share the start of their names but not a table are no nesting;
// bounds near the largest double whose span is finite give finite values; an
// entry may be written as a table of its own.
TEST(SweepPlan, NeighbouringKeysAndExtremeBoundsThatFitAreAccepted) {
  const TempFolder folder;
  const scenario::SweepPlan plan = Plan(folder, R"([sweep]
"parameters.phi_e" = [1, 2]
"parameters.phi_e_init" = { from = 1.7e308, to = 1.7e308, count = 3 }
"parameters.phi_a_init" = { uniform = [1e308, 1.7e308] }
samples = 2
[sweep."parameters.Block_E"]
from = -1e308
to = 0
count = 2
)");
  ASSERT_EQ(plan.caseCount, 2U * 3U * 2U * 2U);
  for (const std::vector<scenario::SweepValue>& values : Cases(plan)) {
    EXPECT_EQ(values[1]->value<double>(), 1.7e308);
    EXPECT_TRUE(std::isfinite(*values[2]->value<double>()));
  }
}

TEST(SweepPlan, ANamedScenarioLiesInsideTheSweepFilesFolder) {
  const TempFolder folder;
  std::filesystem::create_directories(folder / "sweeps");
  folder.Write("sweeps/base.toml", std::string(kScenario) + "[output]\ncsv = \"base.csv\"\n");
  folder.Write("outside.toml", kScenario);
  const auto named = [&](const std::string& scenario, const std::string& extra = "") {
    return scenario::ReadSweepPlan(folder.Write("sweeps/sweep.toml", "scenario = \"" + scenario + "\"\n" + extra +
                                                                         "[sweep]\n\"parameters.phi_e_init\" = [1]\n"));
  };
  const scenario::SweepPlan plan = named("base.toml");
  EXPECT_EQ(plan.base.path, folder / "sweeps" / "base.toml");
  EXPECT_FALSE(plan.base.root.contains("output")) << "a sweep writes its own outputs";
  std::filesystem::create_symlink("../outside.toml", folder / "sweeps" / "link.toml");
  for (const std::string& refused :
       {std::string("../outside.toml"), std::string("link.toml"), (folder / "outside.toml").string()}) {
    EXPECT_THROW(named(refused), scenario::ScenarioError) << refused;
  }
  EXPECT_THROW(named("base.toml", "stop_time = 3\n"), scenario::ScenarioError)
      << "scenario keys belong to the scenario";
}

}  // namespace
