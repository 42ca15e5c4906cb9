// A scenario's block checked against its description file once it registers:
// a description that miscounts what the block registers stops the run with a
// message naming the file, the item and both counts.
#include "cli/scenario_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "host/block_library.h"
#include "tests/cli/temp_folder.h"

namespace {

class DiscardRows final : public sim::Recorder {
 public:
  void Record(double, std::span<const double>, std::span<const double>) override {}
};

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The error of running a twin rotor whose description beside its module is
// the shipped one with `from` replaced by `to`; "ran" if it runs.
std::string RunWithDescription(const std::string& from, const std::string& to) {
  cli_testing::TempFolder folder;
  const std::filesystem::path source = std::filesystem::path(PLANTSIM_SOURCE_DIR) / "twin_rotor" / "TAVIRON.toml";
  std::string description = ReadText(source);
  const std::size_t at = description.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  description.replace(at, from.size(), to);
  folder.Write("TAVIRON.toml", description);
  const std::filesystem::path module = folder / (std::string("TAVIRON") + host::ModuleSuffix());
  std::filesystem::copy_file(cli::LoadBlockByName("TAVIRON", {}).library->path(), module);

  cli::ScenarioFile file = cli::ReadScenarioFile(folder.Write("scenario.toml", "stop_time = 0.1\n"));
  cli::SetValue(file, "block", toml::value<std::string>(module.string()));
  const cli::PreparedScenario prepared = cli::PrepareScenario(std::move(file), {});
  DiscardRows rows;
  try {
    sim::Simulate(cli::SetupOf(prepared), cli::OptionsOf(prepared.scenario), rows);
    return "ran";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

TEST(ScenarioSetup, ADescriptionThatMiscountsTheRegistrationStopsTheRun) {
  struct Case {
    std::string from, to, message;
  };
  const Case cases[] = {
      {"", "", "ran"},
      {"[[states]]\nname = \"phi_e\"\nunit = \"rad\"\n", "[[states]]\nname = \"phi_e\"\nunit = \"rad\"\n"
       "meaning = \"\"\n\n[[states]]\nname = \"extra\"\nunit = \"rad\"\n",
       "lists 9 continuous states, but the block registers 8"},
      {"name = \"rotor_a_cmd\"", "name = \"rotor_a_cmd\"\nwidth = 2",
       "lists 2 elements of input 'rotor_a_cmd', but the block registers 1"},
      {"name = \"phi_a_deg\"", "name = \"phi_a_deg\"\nwidth = 3",
       "lists 3 elements of output 'phi_a_deg', but the block registers 1"},
  };
  for (const Case& c : cases) {
    const std::string result = RunWithDescription(c.from, c.to);
    EXPECT_NE(result.find(c.message), std::string::npos) << c.to << "\n" << result;
  }
}

}  // namespace
