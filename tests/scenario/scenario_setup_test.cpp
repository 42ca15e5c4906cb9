// A scenario's block checked against its description file once it registers:
// a description that miscounts what the block registers stops the run with a
// message naming the file, the item and both counts, and `info` shows the
// registration without its names.
#include "scenario/scenario_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "host/block_library.h"
#include "scenario/block_info.h"
#include "tests/cli/temp_folder.h"

namespace {

class DiscardRows final : public sim::Recorder {
 public:
  void Record(double, std::span<const double>, std::span<const double>, std::span<const double>) override {}
};

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  std::string run;   // the run's error; "ran" if it runs
  std::string info;  // what `info` prints
};

// Running and showing a twin rotor whose description beside its module is
// the shipped one with `from` replaced by `to`.
Outcome RunWithDescription(const std::string& from, const std::string& to) {
  cli_testing::TempFolder folder;
  const std::filesystem::path source = std::filesystem::path(PLANTSIM_SOURCE_DIR) / "twin_rotor" / "TAVIRON.toml";
  std::string description = ReadText(source);
  const std::size_t at = description.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  description.replace(at, from.size(), to);
  folder.Write("TAVIRON.toml", description);
  const std::filesystem::path module = folder / (std::string("TAVIRON") + host::ModuleSuffix());
  std::filesystem::copy_file(scenario::LoadBlockByName("TAVIRON", {}).library->path(), module);

  Outcome outcome;
  std::ostringstream info;
  scenario::PrintBlockInfo(info, module.string(), {});
  outcome.info = info.str();
  scenario::ScenarioFile file = scenario::ReadScenarioFile(folder.Write("scenario.toml", "stop_time = 0.1\n"));
  scenario::SetValue(file, "block", toml::value<std::string>(module.string()));
  const scenario::PreparedScenario prepared = scenario::PrepareScenario(std::move(file), {});
  DiscardRows rows;
  try {
    sim::Simulate(scenario::SetupOf(prepared), scenario::OptionsOf(prepared.scenario), rows);
    outcome.run = "ran";
  } catch (const std::runtime_error& error) {
    outcome.run = error.what();
  }
  return outcome;
}

TEST(ScenarioSetup, ADescriptionThatMiscountsTheRegistrationStopsTheRun) {
  struct Case {
    std::string from, to, message;
  };
  const Case cases[] = {
      {"", "", "ran"},
      {"[[states]]\nname = \"phi_e\"\nunit = \"rad\"\n",
       "[[states]]\nname = \"phi_e\"\nunit = \"rad\"\n"
       "meaning = \"\"\n\n[[states]]\nname = \"extra\"\nunit = \"rad\"\n",
       "lists 9 continuous states, but the block registers 8"},
      {"name = \"rotor_a_cmd\"", "name = \"rotor_a_cmd\"\nwidth = 2",
       "lists 2 elements of input 'rotor_a_cmd', but the block registers 1"},
      {"name = \"phi_a_deg\"", "name = \"phi_a_deg\"\nwidth = 3",
       "lists 3 elements of output 'phi_a_deg', but the block registers 1"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunWithDescription(c.from, c.to);
    EXPECT_NE(outcome.run.find(c.message), std::string::npos) << c.to << "\n" << outcome.run;
    const bool matches = c.message == "ran";
    EXPECT_EQ(outcome.info.find("rotor_e_speed") != std::string::npos, matches) << outcome.info;
    if (!matches) {
      EXPECT_NE(outcome.info.find("does not match: "), std::string::npos) << outcome.info;
    }
  }
}

}  // namespace
