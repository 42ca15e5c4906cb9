// The one rule that names signal elements: a description's names where it lists every port or state, NAME[k] in
// a wider port, and u/y/x with the index for all of them where it does not.
#include "scenario/signal_names.h"

#include <gtest/gtest.h>

namespace {

scenario::NamedItem Item(std::string name, std::string unit) {
  scenario::NamedItem item;
  item.name = std::move(name);
  item.unit = std::move(unit);
  return item;
}

sim::PortLayout Port(int width) {
  sim::PortLayout port;
  port.width = width;
  return port;
}

TEST(SignalNames, DescriptionNamesWhereItListsEveryOneAndIndexNamesOtherwise) {
  scenario::BlockDescription description;
  description.inputs = {Item("cmd", "V"), Item("load", "N")};
  description.outputs = {Item("angle", "deg")};
  description.states = {Item("phi", "rad"), Item("rate", "rad/s")};
  sim::BlockLayout layout;
  layout.inputs = {Port(1), Port(3)};
  layout.outputs = {Port(2)};
  layout.continuousStates = 2;

  const scenario::SignalNames inputs = scenario::InputElements(description, layout);
  EXPECT_EQ(inputs.names, (std::vector<std::string>{"cmd", "load[0]", "load[1]", "load[2]"}));
  EXPECT_EQ(inputs.units, (std::vector<std::string>{"V", "N", "N", "N"}));
  EXPECT_EQ(scenario::OutputElements(description, layout).names, (std::vector<std::string>{"angle[0]", "angle[1]"}));
  EXPECT_EQ(scenario::StateElements(description, layout).names, (std::vector<std::string>{"phi", "rate"}));

  // A description that miscounts what the block registers names nothing of that kind, never shifted names.
  layout.outputs = {Port(1), Port(1)};
  layout.continuousStates = 3;
  const scenario::SignalNames outputs = scenario::OutputElements(description, layout);
  EXPECT_EQ(outputs.names, (std::vector<std::string>{"y0", "y1"}));
  EXPECT_EQ(outputs.units, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(scenario::StateElements(description, layout).names, (std::vector<std::string>{"x0", "x1", "x2"}));
  EXPECT_EQ(scenario::InputElements({}, layout).names, (std::vector<std::string>{"u0", "u1[0]", "u1[1]", "u1[2]"}));
}

}  // namespace
