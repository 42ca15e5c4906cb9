// The signals a run logs: every output (and the inputs and states when asked), or those output.signals names, in the
// log's order.
#include "scenario/logged_signals.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The unit is derived from the name, "force" giving "u_force", so a test can tell which item a
// kept unit came from.
scenario::NamedItem Item(std::string name, int width = 1) {
  scenario::NamedItem item;
  item.name = std::move(name);
  item.unit = "u_" + item.name;
  item.width = width;
  return item;
}

// Two output ports, one of them wide, two inputs and two states.
scenario::BlockDescription Described() {
  // With a width of 2, 'force' spreads over two columns, so a full row holds three outputs, two
  // inputs and two states after the time.
  scenario::BlockDescription description;
  description.inputs = {Item("cmd"), Item("load")};
  description.outputs = {Item("angle"), Item("force", 2)};
  description.states = {Item("phi"), Item("rate")};
  return description;
}

class Kept final : public sim::Recorder {
 public:
  void Record(double t, std::span<const double> outputs, std::span<const double> inputs,
              std::span<const double> states) override {
    // Assigning the time first empties the row, so a second call replaces the former row instead
    // of adding to it.
    row = {t};
    row.insert(row.end(), outputs.begin(), outputs.end());
    row.insert(row.end(), inputs.begin(), inputs.end());
    row.insert(row.end(), states.begin(), states.end());
  }
  std::vector<double> row;
};

TEST(LoggedSignals, ColumnsAndRowsOfASelectionInTheLogsOrder) {
  struct Case {
    // No value means no selection, and the two flags below decide. An empty list is a selection of
    // nothing and leaves only the time column.
    std::optional<std::vector<std::string>> signals;
    bool inputs;
    bool states;
    std::vector<std::string> columns;
    std::vector<double> row;  // of the engine's row 0 | 1 2 3 | 6 7 | 4 5
    // Whether a column of this group survives, not whether it was asked for: with only 'force[0]'
    // named, both are false although both flags are true.
    bool recordInputs;
    bool recordStates;
  };
  const Case cases[] = {
      {std::nullopt, false, false, {"time", "angle", "force[0]", "force[1]"}, {0, 1, 2, 3}, false, false},
      {std::nullopt,
       true,
       true,
       {"time", "angle", "force[0]", "force[1]", "cmd", "load", "phi", "rate"},
       {0, 1, 2, 3, 6, 7, 4, 5},
       true,
       true},
      {std::nullopt, true, false, {"time", "angle", "force[0]", "force[1]", "cmd", "load"}, {0, 1, 2, 3, 6, 7}, true,
       false},
      // The list's order is not the columns': outputs, inputs, states, each group in its own order.
      {std::vector<std::string>{"rate", "load", "force[1]", "time", "angle"},
       false,
       false,
       {"time", "angle", "force[1]", "load", "rate"},
       {0, 1, 3, 7, 5},
       true,
       true},
      {std::vector<std::string>{"force[0]"}, true, true, {"time", "force[0]"}, {0, 2}, false, false},
      {std::vector<std::string>{}, false, false, {"time"}, {0}, false, false},
  };
  for (const Case& c : cases) {
    scenario::LoggedSignals logged(Described(), c.signals, c.inputs, c.states);
    EXPECT_EQ(logged.Columns(), c.columns);
    EXPECT_EQ(logged.recordInputs(), c.recordInputs);
    EXPECT_EQ(logged.recordStates(), c.recordStates);
    Kept kept;
    const std::vector<double> outputs{1, 2, 3}, states{4, 5}, inputs{6, 7};
    // A group that is not recorded arrives as an empty span, so the filter must not index into it.
    // Selecting 'force[0]' turns outputs 1, 2, 3 into the row 0, 2.
    logged.Into(kept).Record(0, outputs,
                             logged.recordInputs() ? std::span<const double>(inputs) : std::span<const double>(),
                             logged.recordStates() ? std::span<const double>(states) : std::span<const double>());
    EXPECT_EQ(kept.row, c.row) << c.columns.back();
  }
  scenario::LoggedSignals selected(Described(), std::vector<std::string>{"phi", "force[1]"}, true, false);
  // Units are looked up per item, so the element 'force[1]' carries the unit of 'force'. The state
  // 'phi' is kept although the states flag is false, because a list overrides the flags.
  EXPECT_EQ(selected.kept(scenario::SignalKind::kOutput).units, (std::vector<std::string>{"u_force"}));
  EXPECT_EQ(selected.kept(scenario::SignalKind::kState).names, (std::vector<std::string>{"phi"}));
}

TEST(LoggedSignals, RefusesAnUnknownOrRepeatedNameNamingTheKnownOnes) {
  // Only std::invalid_argument becomes text; another exception type leaves the lambda and fails
  // the test.
  const auto refusal = [](std::vector<std::string> names) {
    try {
      scenario::SelectSignals(scenario::LoggableSignals(Described()), names);
    } catch (const std::invalid_argument& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  // A wide output is known by its elements only, so the bare 'force' is refused.
  EXPECT_EQ(refusal({"angle", "force"}),
            "unknown signal 'force' (the block's are 'angle', 'force[0]', 'force[1]', 'cmd', 'load', 'phi', 'rate')");
  // The repeat is found although another name stands between the two.
  EXPECT_EQ(refusal({"phi", "angle", "phi"}), "'phi' is named twice");
}

}  // namespace
