// Sweep plans: the cases a sweep file expands to, in order, and the faults it is refused for.
#include "scenario/sweep_plan.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "scenario/scenario_error.h"
#include "scenario/sweep_designs.h"
#include "tests/cli/temp_folder.h"

namespace {

using cli_testing::TempFolder;

// Every sweep text is appended to these two lines, so they have to come first: in TOML a key
// written after a table header such as [sweep] belongs to that table, not to the file's top level.
constexpr const char* kScenario = "block = \"TAVIRON\"\nstop_time = 1.0\n";

// Writes the text as sweep.toml and reads it back, so a sweep goes through the same path as a
// user's file. CSV files that a sweep names are looked up beside it, which is why tests write them
// into the same folder first.
scenario::SweepPlan Plan(const TempFolder& folder, const std::string& sweep) {
  return scenario::ReadSweepPlan(folder.Write("sweep.toml", std::string(kScenario) + sweep));
}

// Every case's values, made in order.
std::vector<std::vector<scenario::SweepValue>> Cases(const scenario::SweepPlan& plan) {
  // The generator keeps its position between calls and each Next() gives the following case, so a
  // full list takes one fresh generator and exactly caseCount calls.
  scenario::CaseGenerator generator(plan);
  std::vector<std::vector<scenario::SweepValue>> cases;
  for (std::size_t i = 0; i < plan.caseCount; ++i) cases.push_back(generator.Next());
  return cases;
}

using CaseList = std::vector<std::vector<scenario::SweepValue>>;

// `index` is the case and `key` the position in plan.keys. Both at() and the optional's value()
// throw, so a missing case or a value that is not a number fails the test instead of reading
// garbage. Integers such as -45 are read as doubles too.
double Number(const CaseList& cases, std::size_t index, std::size_t key) {
  return cases.at(index).at(key)->value<double>().value();
}

// Two values times six give 12 cases. Case i takes value i / 6 of the first key and value i % 6 of
// the second, so case 7 is (0, 0.2).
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
  // Compared exactly further down. Repeated addition would miss: in doubles 0.1 + 0.2 is
  // 0.30000000000000004, which is not the literal 0.3.
  const double spaced[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(Number(cases, i, 0), i < 6 ? -45.0 : 0.0) << i;
    EXPECT_EQ(Number(cases, i, 1), spaced[i % 6]) << i;  // the literal's double, not one ulp beside it
  }
  // The base is what every case is built from, so a sweep table left in it would turn up in each
  // case's scenario.
  EXPECT_FALSE(plan.base.root.contains("sweep"));

  // Case 2 is still on the first key's first value and has reached the second key's third, hence
  // -45 and 0.3.
  const scenario::ScenarioFile third = scenario::CaseScenario(plan, cases[2]);
  EXPECT_EQ(third.root.at_path("parameters.phi_e_init").value<double>(), -45.0);
  EXPECT_EQ(third.root.at_path("inputs.rotor_e_cmd.value").value<double>(), 0.3);
  EXPECT_TRUE(third.commandLineKeys.empty()) << "swept values are the sweep file's, not the command line's";
}

TEST(SweepPlan, RandomDrawsRepeatForASeedAndFollowTheirDistributions) {
  const TempFolder folder;
  // `samples` and `seed` stand between swept keys on purpose: they are settings and take no
  // column, so columns 0, 1 and 2 are phi_e_init, phi_a_init and Block_A. SEED is a placeholder
  // that withSeed fills in.
  const std::string sweep = R"([sweep]
"parameters.phi_e_init" = [1, 2]
samples = 500
seed = SEED
"parameters.phi_a_init" = { uniform = [-30, 30] }
"parameters.Block_A" = { normal = [5, 2] }
)";
  const auto withSeed = [&](int seed) {
    // Works on a copy, so the template still holds its placeholder for the next seed. The search
    // is case-sensitive and passes over the key `seed` itself.
    std::string text = sweep;
    text.replace(text.find("SEED"), 4, std::to_string(seed));
    return Plan(folder, text);
  };
  const scenario::SweepPlan plan = withSeed(7);
  // Two grid values times 500 samples. The samples vary fastest, so the grid key changes between
  // case 499 and case 500.
  ASSERT_EQ(plan.caseCount, 1000U);
  const CaseList cases = Cases(plan);
  EXPECT_EQ(Number(cases, 499, 0), 1.0);
  EXPECT_EQ(Number(cases, 500, 0), 2.0) << "each grid point runs every sample";

  // Both lists come from plans read anew, so equal values show that the seed alone fixes the draws
  // and that nothing carries over from an earlier generator.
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
  // The set covers both grid points, so this also shows that the second point gets draws of its
  // own and does not repeat the first 500.
  EXPECT_EQ(distinct.size(), cases.size());
  // The divisor is the number of cases and must change with `samples`. The mean of 1000 draws with
  // deviation 2 has a standard error of about 0.063 and their deviation one of about 0.045, so the
  // tolerances below are roughly four of each. With the seed fixed the outcome is the same on
  // every run.
  const double mean = sum / 1000.0, sd = std::sqrt(squares / 1000.0 - mean * mean);
  EXPECT_NEAR(mean, 5.0, 0.25);
  EXPECT_NEAR(sd, 2.0, 0.2);
}

// The first draws of seed 1, pinned: a plan must give these bits on every
// platform and build (they use integer arithmetic, IEEE operations and sqrt only).
TEST(SweepPlan, TheDrawsOfASeedAreFixedBits) {
  // The three checks share one stream, so each expected value depends on the draws before it.
  // Adding, removing or reordering a draw changes the later ones. The hexadecimal literals spell
  // out every bit, which an exact comparison needs.
  scenario::RandomDraws draws(1);
  EXPECT_EQ(draws.Next(), 0xB3F2AF6D0FC710C5ULL);
  EXPECT_EQ(draws.Uniform(0.0, 1.0), 0x1.0a76ab2c8e6c9p-1);
  EXPECT_EQ(draws.Normal(0.0, 1.0), 0x1.4d55c9633557cp+0);
}

TEST(SweepPlan, PortableLogMatchesTheLibrarysToTheLastBits) {
  for (const double x : {1e-300, 1e-9, 0.001, 0.3, 0.5, 0.7071, 0.99999999, 1.0, 1.5, 2.0, 10.0, 12345.678, 1e300}) {
    // The tolerance is relative for large logarithms and absolute near zero. At 1e300 the
    // logarithm is about 690.8 and the bound about 2.8e-13, while at x = 1 the logarithm is 0 and
    // a purely relative bound would leave no room at all.
    EXPECT_NEAR(scenario::PortableLog(x), std::log(x), 4e-16 * std::max(1.0, std::fabs(std::log(x)))) << x;
  }
}

TEST(SweepPlan, PortableExpMatchesTheLibrarysToTheLastBits) {
  for (const double x :
       {-745.0, -700.0, -20.5, -1.0, -0.3465, -1e-12, 0.0, 1e-12, 0.3466, 0.5, 1.0, 2.302585, 50.0, 300.25, 709.7}) {
    // A ratio, because the results run from the smallest subnormal at -745 to nearly the largest
    // double at 709.7, and no single absolute bound fits both. At -745 the neighbouring doubles
    // are zero and twice the value, so only an exact match passes. -0.3465 and 0.3466 lie on
    // either side of the point where x / ln 2 starts to round away from 0.
    EXPECT_NEAR(scenario::PortableExp(x) / std::exp(x), 1.0, 5e-16) << x;
  }
  EXPECT_EQ(scenario::PortableExp(0.0), 1.0);
}

// Paired keys and a case list each count once in the grid, their keys moving together.
TEST(SweepPlan, PairedKeysAndCaseListsVaryTogether) {
  const TempFolder folder;
  // The third key is paired with a key that is itself paired, so all three move as one. It gives
  // no count and takes three values from its partner: 10, 20, 30. The second case names its keys
  // in the other order, so values have to be matched by name, and the first case sets the column
  // order.
  const scenario::SweepPlan plan = Plan(folder, R"([sweep]
"parameters.phi_e_init" = [1, 2, 3]
"inputs.rotor_e_cmd.kp" = { with = "parameters.phi_e_init", values = [0.1, "x", 0.3] }
"inputs.rotor_e_cmd.kd" = { with = "inputs.rotor_e_cmd.kp", from = 10, to = 30 }
[[sweep.cases]]
"parameters.Block_E" = 5
"parameters.Block_A" = 6
[[sweep.cases]]
"parameters.Block_A" = 8
"parameters.Block_E" = 7
)");
  ASSERT_EQ(plan.keys, (std::vector<std::string>{"parameters.phi_e_init", "inputs.rotor_e_cmd.kp",
                                                 "inputs.rotor_e_cmd.kd", "parameters.Block_E", "parameters.Block_A"}));
  // Three rows of paired values times two listed cases. Counting every key as a factor of its own
  // would give far more.
  ASSERT_EQ(plan.caseCount, 6U);
  const CaseList cases = Cases(plan);
  for (std::size_t i = 0; i < 6; ++i) {
    // The case list comes last in the file and so varies fastest: case 3 is row 1 with listed case
    // 1.
    const std::size_t row = i / 2, listed = i % 2;
    EXPECT_EQ(Number(cases, i, 0), 1.0 + static_cast<double>(row)) << i;
    // The middle row holds a string, which Number would throw on. The values of one key need not
    // share a type.
    if (row == 1) {
      EXPECT_EQ(cases[i][1]->value<std::string>(), "x");
    } else {
      EXPECT_EQ(Number(cases, i, 1), row == 0 ? 0.1 : 0.3) << i;
    }
    EXPECT_EQ(Number(cases, i, 2), 10.0 * static_cast<double>(row + 1)) << i;
    EXPECT_EQ(Number(cases, i, 3), listed == 0 ? 5.0 : 7.0) << i;
    EXPECT_EQ(Number(cases, i, 4), listed == 0 ? 6.0 : 8.0) << i;
  }

  // A paired group is one factor of the case count, not two.
  EXPECT_EQ(Plan(folder,
                 "[sweep]\n\"parameters.phi_e_init\" = { from = 0, to = 1, count = 4000000 }\n"
                 "\"parameters.phi_a_init\" = { with = \"parameters.phi_e_init\", from = 1, to = 0 }\n")
                .caseCount,
            4000000U);
}

TEST(SweepPlan, ACaseFileGivesAColumnPerKey) {
  const TempFolder folder;
  // The file also covers what a hand-written CSV may contain: a comment line before the header, a
  // blank line between rows, spaces after commas, a leading plus sign and exponents.
  folder.Write("cases.csv",
               "# gains tried on the rig\ninputs.rotor_e_cmd.kp, inputs.rotor_e_cmd.kd\n0.1,0.05\n\n"
               "+2.5e-1, 1e-3\n");
  const scenario::SweepPlan plan =
      Plan(folder, "[sweep]\ncases = \"cases.csv\"\n\"parameters.phi_e_init\" = [-40, -30]\n");
  // `cases` is written before the grid key, so its columns come first and its rows change slowest.
  ASSERT_EQ(plan.keys,
            (std::vector<std::string>{"inputs.rotor_e_cmd.kp", "inputs.rotor_e_cmd.kd", "parameters.phi_e_init"}));
  const CaseList cases = Cases(plan);
  ASSERT_EQ(cases.size(), 4U);
  const double expected[4][3] = {{0.1, 0.05, -40}, {0.1, 0.05, -30}, {0.25, 1e-3, -40}, {0.25, 1e-3, -30}};
  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(Number(cases, i, k), expected[i][k]) << i << " " << k;
  }
}

TEST(SweepPlan, LogUniformDrawsSpreadEvenlyOverTheDecades) {
  const TempFolder folder;
  // The range from 1e-3 to 10 spans four decades, so 4000 draws should put about 1000 in each.
  // Draws uniform in x would put about nine tenths of them in the last.
  const scenario::SweepPlan plan =
      Plan(folder, "[sweep]\n\"parameters.phi_e_init\" = { log_uniform = [1e-3, 10] }\nsamples = 4000\n");
  int decades[4] = {};
  for (const std::vector<scenario::SweepValue>& values : Cases(plan)) {
    const double x = *values[0]->value<double>();
    ASSERT_GE(x, 1e-3);
    ASSERT_LE(x, 10.0);
    // Adding 3 moves the decades to bins 0 to 3: x = 0.5 gives 2.699 and lands in bin 2. The upper
    // bound itself gives 4, and the min keeps it in the last bin, inside the array.
    ++decades[std::min(3, static_cast<int>(std::floor(std::log10(x) + 3.0)))];
  }
  // A bin's count has a standard deviation of about 27, so 120 is more than four of them.
  for (const int count : decades) EXPECT_NEAR(count, 1000, 120);
}

// Every sample of a grid point falls in its own stratum of every key, for a
// number of samples that is and one that is not a power of four.
TEST(SweepPlan, ALatinHypercubeFillsEveryStratumOnce) {
  const TempFolder folder;
  // 1 and 64 are powers of four, 7 and 1000 are not.
  for (const int samples : {1, 7, 64, 1000}) {
    SCOPED_TRACE(samples);
    // fmt reads a single brace as a placeholder, so the inline tables' braces are doubled. Only
    // the one after `samples =` is filled in.
    const scenario::SweepPlan plan = Plan(folder, fmt::format(R"([sweep]
"parameters.Block_E" = [1, 2]
"parameters.phi_e_init" = {{ uniform = [-10, 10] }}
"parameters.phi_a_init" = {{ log_uniform = [0.01, 100] }}
samples = {}
design = "latin_hypercube"
)",
                                                              samples));
    const CaseList cases = Cases(plan);
    // Strata are counted for each grid point on its own, since every point has a complete
    // hypercube. Its samples are the consecutive cases from point * samples on.
    for (std::size_t point = 0; point < 2; ++point) {
      std::vector<int> uniform(samples), logUniform(samples);
      for (std::size_t j = 0; j < static_cast<std::size_t>(samples); ++j) {
        const std::size_t i = point * static_cast<std::size_t>(samples) + j;
        // Undoes each key's scaling to get a position from 0 to 1: -10 to 10 linearly, and 0.01 to
        // 100 by its exponent from -2 to 2. A log-uniform value of 1 gives v = 0.5, which is
        // stratum 32 of 64.
        const double u = (Number(cases, i, 1) + 10.0) / 20.0, v = (std::log10(Number(cases, i, 2)) + 2.0) / 4.0;
        // The min keeps a position that rounds up to 1 in the last stratum instead of one past the
        // end of the vector.
        const auto stratum = [&](double at) { return std::min(samples - 1, static_cast<int>(at * samples)); };
        ++uniform[stratum(u)];
        ++logUniform[stratum(v)];
      }
      // There are as many strata as samples, so if every stratum counts exactly one, none is empty
      // and none is hit twice.
      EXPECT_EQ(std::count(uniform.begin(), uniform.end(), 1), samples);
      EXPECT_EQ(std::count(logUniform.begin(), logUniform.end(), 1), samples);
    }
  }
}

TEST(SweepPlan, StrataPermutationsArePermutationsThatDependOnTheirKey) {
  // The sizes include the trivial 1, the powers of four 1 and 16, and sizes just above a power of
  // four, 17 and 4097.
  for (const std::size_t size : {1U, 2U, 3U, 5U, 16U, 17U, 1000U, 4097U}) {
    const scenario::StratumPermutation permutation(size, 1, 0, 0);
    std::vector<bool> seen(size, false);
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t p = permutation(i);
      // Fatal on purpose: seen[p] is not bounds-checked, so a result out of range must end the
      // test before it is used as an index. Together with the check for repeats, `size` calls then
      // cover every value once.
      ASSERT_LT(p, size) << size;
      EXPECT_FALSE(seen[p]) << size << ": " << p << " twice";
      seen[p] = true;
    }
  }
  const auto order = [](std::uint64_t seed, std::size_t point, std::size_t key) {
    const scenario::StratumPermutation permutation(1000, seed, point, key);
    std::vector<std::size_t> values;
    for (std::size_t i = 0; i < 1000; ++i) values.push_back(permutation(i));
    return values;
  };
  // The same arguments give the same order, and each line after this changes just one of them: the
  // seed, the grid point, then the key.
  EXPECT_EQ(order(3, 1, 2), order(3, 1, 2));
  EXPECT_NE(order(3, 1, 2), order(4, 1, 2));
  EXPECT_NE(order(3, 1, 2), order(3, 0, 2));
  EXPECT_NE(order(3, 1, 2), order(3, 1, 1));
}

// The first draws of seed 1 under each design, pinned as the draws of the stream are.
TEST(SweepPlan, TheValuesOfTheDesignsAreFixedBits) {
  const TempFolder folder;
  // Gives the first key's value in the first case. The plan is a named local, so it outlives the
  // temporary generator made from it, and the number is returned by value before the temporaries
  // go.
  const auto first = [&](const std::string& entry, const std::string& design) {
    const scenario::SweepPlan plan =
        Plan(folder, "[sweep]\n\"parameters.phi_e_init\" = " + entry + "\nsamples = 10\n" + design);
    return *scenario::CaseGenerator(plan).Next()[0]->value<double>();
  };
  // About 0.7029. The three designs below all build on this one draw: as it is, as an exponent
  // (1000^0.7029 is about 128.46), and as the place within a stratum. The hypercube's first sample
  // falls in stratum 1 of 10, giving 1.7029 / 10, about 0.1703.
  const double u = 0x1.67e55eda1f8e2p-1;  // the top 53 bits of the stream's first word
  EXPECT_EQ(first("{ uniform = [0, 1] }", ""), u);
  EXPECT_EQ(first("{ log_uniform = [1, 1000] }", ""), 0x1.00eb275df8c81p+7);                         // 1000^u
  EXPECT_EQ(first("{ uniform = [0, 1] }", "design = \"latin_hypercube\"\n"), 0x1.5cc225f0d96c1p-3);  // (1 + u) / 10
}

TEST(SweepPlan, MalformedSweepsAreRefusedNamingFileAndKey) {
  // `sweep` follows the two scenario lines, and `says` is a part of the message that has to
  // appear, so wording around it may change freely.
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
      {"[sweep]\n\"parameters.phi_e_init\" = { log_uniform = [0, 1] }\nsamples = 3\n", "is not positive"},
      {"[sweep]\n\"parameters.phi_e_init\" = { log_uniform = [1, 2], normal = [0, 1] }\nsamples = 3\n",
       "a key is drawn one way"},
      {"[sweep]\n\"parameters.phi_e_init\" = { uniform = [0, 1] }\nsamples = 3\ndesign = \"sobol\"\n",
       "'sweep.design': expected \"random\" or \"latin_hypercube\""},
      {"[sweep]\n\"parameters.phi_e_init\" = [1]\ndesign = \"latin_hypercube\"\n", "needs `samples = N`"},
      {"[sweep]\n\"parameters.phi_e_init\" = { normal = [0, 1] }\nsamples = 3\ndesign = \"latin_hypercube\"\n",
       "'sweep.parameters.phi_e_init': a Latin hypercube stratifies uniform and log-uniform keys"},
      // Paired keys go with an earlier grid key, value for value.
      {"[sweep]\n\"parameters.phi_e_init\" = { with = \"parameters.phi_a_init\", values = [1] }\n"
       "\"parameters.phi_a_init\" = [1]\n",
       "'sweep.parameters.phi_e_init.with': 'parameters.phi_a_init' is not a key listed before this one"},
      {"[sweep]\n\"parameters.phi_a_init\" = { uniform = [0, 1] }\nsamples = 2\n"
       "\"parameters.phi_e_init\" = { with = \"parameters.phi_a_init\", values = [1] }\n",
       "only grid keys can be paired"},
      {"[sweep]\n\"parameters.phi_a_init\" = [1, 2]\n\"parameters.phi_e_init\" = { with = \"parameters.phi_a_init\", "
       "values = [1, 2, 3] }\n",
       "'sweep.parameters.phi_e_init.values': 3 values, but 'parameters.phi_a_init' has 2"},
      {"[sweep]\n\"parameters.phi_a_init\" = [1, 2]\n\"parameters.phi_e_init\" = { with = \"parameters.phi_a_init\", "
       "from = 0, to = 1, count = 3 }\n",
       "'sweep.parameters.phi_e_init.count': 3 values, but the key it goes with has 2"},
      {"[sweep]\n\"parameters.phi_a_init\" = [1, 2]\n\"parameters.phi_e_init\" = { with = \"parameters.phi_a_init\" "
       "}\n",
       "'sweep.parameters.phi_e_init.from'"},
      // Case lists: every case sets the same keys, none swept elsewhere too.
      {"[sweep]\ncases = 3\n", "'sweep.cases': expected a CSV file's name or a list of tables"},
      {"[sweep]\ncases = []\n", "found an empty list"},
      {"[sweep]\ncases = [{}]\n", "case 1 sets no key"},
      {"[sweep]\ncases = [{ \"parameters.phi_e_init\" = 1 }, { \"parameters.phi_a_init\" = 1 }]\n",
       "case 2 does not set 'parameters.phi_e_init', which case 1 sets"},
      {"[sweep]\ncases = [{ \"parameters.phi_e_init\" = 1 }, { \"parameters.phi_e_init\" = 2, \"stop_time\" = 2 }]\n",
       "case 2 sets 'stop_time', which case 1 does not"},
      {"[sweep]\n\"parameters.phi_e_init\" = [1]\ncases = [{ \"parameters.phi_e_init\" = 1 }]\n",
       "'sweep.parameters.phi_e_init': the key is swept twice"},
      {"[sweep]\ncases = [{ block = \"PELDRASK\" }]\n", "a sweep runs one block"},
      {"[[sweep.cases]]\nparameters.phi_e_init = 1\n", "'parameters.phi_e_init' is a dotted TOML key"},
      {"[sweep]\ncases = \"../cases.csv\"\n", "leads out of the sweep file's folder"},
      {"[sweep]\ncases = \"missing.csv\"\n", "key 'sweep.cases'"},
      {"[sweep]\ncases = \"numbers.csv\"\n", "numbers.csv:1: the first row is the header"},
      {"[sweep]\ncases = \"short.csv\"\n", "short.csv:3: 1 field(s) for the 2 columns of the header"},
      {"[sweep]\ncases = \"twice.csv\"\n", "column 'stop_time' is named twice"},
      {"[sweep]\ncases = \"nan.csv\"\n", "nan.csv:2: 'nan' (stop_time) is not a finite number"},
      {"[sweep]\ncases = \"header.csv\"\n", "holds no cases below its header (line 1)"},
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
  folder.Write("numbers.csv", "1,2\n");
  folder.Write("short.csv", "stop_time,parameters.phi_e_init\n1,2\n3\n");
  folder.Write("twice.csv", "stop_time,stop_time\n1,2\n");
  folder.Write("nan.csv", "stop_time\nnan\n");
  folder.Write("header.csv", "stop_time\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sweep);
    try {
      // Reading alone has to refuse the sweep; no generator is made here. That includes values
      // that fail only once drawn, such as the normal key whose mean of 1.7e308 leaves little room
      // below the largest double, about 1.8e308.
      Plan(folder, c.sweep);
      // Not fatal, so the remaining cases still run, and the trace above tells which sweep was
      // accepted.
      ADD_FAILURE() << "accepted";
    } catch (const scenario::ScenarioError& error) {
      const std::string what = error.what();
      // The sweep file has to be named even when the fault lies in a CSV file, whose own name and
      // line are then part of `says`.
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
  // phi_e is the start of the name phi_e_init, yet neither key is a table holding the other. The
  // spans here are at most 1e308 and so finite, unlike the refused range from -1e308 to 1e308.
  // Adding the two bounds of 1.7e308, though, would already overflow.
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
  // In order: phi_e, phi_e_init, Block_E and the samples. The random key adds no factor of its
  // own.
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
  // `extra` goes before [sweep] and so becomes a top-level key of the sweep file. The scenario
  // lines are not added here, because the named file supplies them.
  const auto named = [&](const std::string& scenario, const std::string& extra = "") {
    return scenario::ReadSweepPlan(folder.Write("sweeps/sweep.toml", "scenario = \"" + scenario + "\"\n" + extra +
                                                                         "[sweep]\n\"parameters.phi_e_init\" = [1]\n"));
  };
  const scenario::SweepPlan plan = named("base.toml");
  EXPECT_EQ(plan.base.path, folder / "sweeps" / "base.toml");
  EXPECT_FALSE(plan.base.root.contains("output")) << "a sweep writes its own outputs";
  // The target is relative to the link's own folder, so it leads to the outside.toml one level up.
  // The link's name lies inside the sweep's folder, so a check that compared only the written path
  // would let it through.
  std::filesystem::create_symlink("../outside.toml", folder / "sweeps" / "link.toml");
  // Three ways out of the folder: climbing with .., following a link, and an absolute path.
  // outside.toml exists and holds the same lines as a valid scenario, so a missing or malformed
  // file does not explain the refusal.
  for (const std::string& refused :
       {std::string("../outside.toml"), std::string("link.toml"), (folder / "outside.toml").string()}) {
    EXPECT_THROW(named(refused), scenario::ScenarioError) << refused;
  }
  EXPECT_THROW(named("base.toml", "stop_time = 3\n"), scenario::ScenarioError)
      << "scenario keys belong to the scenario";
}

}  // namespace
