// The shipped description files agree with what their blocks register; a broken one is named.
#include "scenario/block_description.h"

#include <gtest/gtest.h>

#include "host/block_instance.h"
#include "host/block_library.h"
#include "scenario/parameters.h"
#include "scenario/scenario_error.h"
#include "tests/cli/temp_folder.h"
#include "tests/support/built_blocks.h"

namespace {

// Registers every built block with the defaults from its own description, then compares the counts
// and port widths the block reports with those in the file. An ASSERT that fails ends the whole
// test, so the blocks after it in the list are not checked.
TEST(BlockDescription, EachShippedFileMatchesItsBlocksRegistration) {
  for (const testing_support::BuiltBlock& built : testing_support::kBuiltBlocks) {
    const char* name = built.name;
    SCOPED_TRACE(name);
    const auto library = host::BlockLibrary::OpenByName(name);
    // The build copies the description next to the module, where the command looks.
    const scenario::BlockDescription description =
        scenario::ReadBlockDescription(scenario::DescriptionPathFor(library->path()));
    EXPECT_EQ(description.block, name);

    host::BlockInstance block(library);
    // Parameters reach the block by position, so the defaults are collected in the order of the
    // file.
    std::vector<host::MxHandle> defaults;
    for (const auto& parameter : description.parameters) {
      defaults.push_back(scenario::BuildParameterArray(scenario::ScalarParameter(parameter.defaultValue)));
    }
    // Set before InitializeSizes, since a block may check its parameters while it registers its
    // sizes.
    block.SetParameters(std::move(defaults));
    ASSERT_EQ(block.InitializeSizes(), nullptr) << "the defaults are refused";
    const SimStructSizes& sizes = block.sizes();
    // Checked apart from the error above, because a registration that returns early need not have
    // reported one.
    EXPECT_TRUE(block.options().has_value()) << "registration did not complete";
    EXPECT_EQ(description.parameters.size(), static_cast<std::size_t>(sizes.numSFcnParams));
    EXPECT_EQ(description.states.size(), static_cast<std::size_t>(sizes.numContStates));
    // The port counts are asserted, not just expected: the loops below use the description's
    // indices to ask the block for its ports, and a longer description would run past them.
    ASSERT_EQ(description.inputs.size(), static_cast<std::size_t>(sizes.numInputPorts));
    ASSERT_EQ(description.outputs.size(), static_cast<std::size_t>(sizes.numOutputPorts));
    for (std::size_t i = 0; i < description.inputs.size(); ++i) {
      EXPECT_EQ(description.inputs[i].width, block.inputPort(static_cast<int_T>(i)).width);
    }
    for (std::size_t i = 0; i < description.outputs.size(); ++i) {
      EXPECT_EQ(description.outputs[i].width, block.outputPort(static_cast<int_T>(i)).width);
      EXPECT_NE(description.outputs[i].unit, "-") << "an output without a unit: " << description.outputs[i].name;
    }
  }
}

TEST(BlockDescription, AMalformedFileIsNamedWithLineAndKey) {
  cli_testing::TempFolder folder;
  const std::pair<const char*, const char*> cases[] = {
      {"block = 'X'\n[[outputs]]\nname = 'y'\n[[states]]\nname = 'y'\n",
       ":5: key 'states[0].name': the name 'y' is used twice"},
      {"block = 'X'\n[[parameters]]\nname = 'p'\n", ":2: key 'parameters[0].default': missing"},
      {"block = 'X'\n[[inputs]]\nname = 'u'\nwidth = 0\n", ":4: key 'inputs[0].width': expected a positive integer"},
      // Names become CSV columns and keys: a comma, a quote or the time column's name would corrupt the header.
      {"block = 'X'\n[[outputs]]\nname = 'time'\n",
       ":3: key 'outputs[0].name': 'time' is the name of the logs' time column"},
      {"block = 'X'\n[[outputs]]\nname = 'a,b\"c'\n", ":3: key 'outputs[0].name': 'a,b\"c' is not a plain name"},
      {"block = 'X'\n[[states]]\nname = ''\n", ":3: key 'states[0].name': '' is not a plain name"},
      {"block = 'X'\n[[parameters]]\nname = '2nd'\ndefault = 0\n", ":3: key 'parameters[0].name': '2nd' is not"},
  };
  for (const auto& [text, message] : cases) {
    const auto file = folder.Write("X.toml", text);
    try {
      scenario::ReadBlockDescription(file);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const scenario::ScenarioError& error) {
      // Searching for the path and message joined proves that the line number directly follows the
      // file name. A substring is enough, which lets a case list only the start of a message.
      EXPECT_NE(std::string(error.what()).find(file.string() + message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
