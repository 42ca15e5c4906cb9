// What the rig accepts from the network and what it does when the controller falls silent.
#include "rig/command_intake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr const char* kController = "127.0.0.1:5000";
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

rig::NetworkElement Element(std::size_t index, const char* name, std::optional<double> safe,
                            scenario::NonFiniteCommands nonFinite = scenario::NonFiniteCommands::kRefuse) {
  scenario::NetworkSettings s;
  s.initial = 0.5;
  s.safe = safe;
  s.nonFinite = nonFinite;
  return {index, name, "-", s};
}

// Two network elements: `e` refuses non-finite values and has a safe value, `a` passes them and is held.
rig::CommandIntake Intake(bool lockstep = false, bool allowOthers = false) {
  return rig::CommandIntake({Element(0, "e", 0.0), Element(3, "a", std::nullopt, scenario::NonFiniteCommands::kPass)},
                            0.5, allowOthers, lockstep, 0.0);
}

std::vector<std::byte> Commands(std::uint64_t sequence, double time, std::vector<double> values) {
  return rig::Encode({rig::Kind::kCommands, sequence, time, 0, std::move(values)});
}

TEST(CommandIntake, EachBadDatagramIsCountedAndChangesNothing) {
  struct Case {
    const char* what;
    std::vector<std::byte> bytes;
    const char* sender;
    std::uint64_t rig::DatagramCounts::*counter;
    bool lockstep = false;
  };
  std::vector<std::byte> version = Commands(9, 1.0, {1.0, 2.0});
  version[4] = std::byte{2};
  const Case cases[] = {
      {"garbage", {std::byte{1}, std::byte{2}}, kController, &rig::DatagramCounts::malformed},
      {"a kind only the rig sends", rig::Encode({rig::Kind::kMeasurements, 9, 1.0, 0, {1.0, 2.0}}), kController,
       &rig::DatagramCounts::malformed},
      {"another version", version, kController, &rig::DatagramCounts::wrongVersion},
      {"one value too few", Commands(9, 1.0, {1.0}), kController, &rig::DatagramCounts::wrongSize},
      {"a hello with values", rig::Encode({rig::Kind::kHello, 9, 0.0, 0, {1.0}}), kController,
       &rig::DatagramCounts::wrongSize},
      {"the same sequence again", Commands(1, 1.0, {1.0, 2.0}), kController, &rig::DatagramCounts::outOfOrder},
      {"an earlier sequence", Commands(0, 1.0, {1.0, 2.0}), kController, &rig::DatagramCounts::outOfOrder},
      {"answering a measurement not sent yet", Commands(9, 1.02, {1.0, 2.0}), kController,
       &rig::DatagramCounts::malformed},
      {"answering a NaN time", Commands(9, kNan, {1.0, 2.0}), kController, &rig::DatagramCounts::malformed},
      {"older than the watchdog time", Commands(9, 0.48, {1.0, 2.0}), kController, &rig::DatagramCounts::stale},
      {"lockstep: not the last measurement", Commands(9, 0.98, {1.0, 2.0}), kController,
       &rig::DatagramCounts::stale, true},
      {"NaN where refused", Commands(9, 1.0, {kNan, 2.0}), kController, &rig::DatagramCounts::nonFinite},
      {"infinity where refused", Commands(9, 1.0, {-INFINITY, 2.0}), kController, &rig::DatagramCounts::nonFinite},
      {"another sender", Commands(9, 1.0, {1.0, 2.0}), "127.0.0.1:5001", &rig::DatagramCounts::foreignSender},
  };
  for (const Case& c : cases) {
    rig::CommandIntake intake = Intake(c.lockstep);
    ASSERT_EQ(intake.Take(Commands(1, 1.0, {6.0, 1.0}), kController, 1.0), rig::CommandIntake::Verdict::kCommands);
    EXPECT_EQ(intake.Take(c.bytes, c.sender, 1.0), rig::CommandIntake::Verdict::kDropped) << c.what;
    EXPECT_EQ(intake.counts().*c.counter, 1U) << c.what;
    EXPECT_EQ(intake.counts().accepted, 1U) << c.what;
    EXPECT_EQ(intake.Command(0), 6.0) << c.what;
    EXPECT_EQ(intake.controller(), kController) << c.what;
  }
}

TEST(CommandIntake, AcceptsWhatPassesAndFixesTheController) {
  rig::CommandIntake intake = Intake();
  EXPECT_EQ(intake.Command(0), std::nullopt);  // the scenario's initial value until a command
  // Nothing sent yet: a command answers no measurement, but a hello is taken.
  EXPECT_EQ(intake.Take(Commands(1, 0.0, {1.0, 2.0}), kController, std::nullopt),
            rig::CommandIntake::Verdict::kDropped);
  EXPECT_EQ(intake.Take(rig::Encode({rig::Kind::kHello, 1, 0.0, 0, {}}), kController, std::nullopt),
            rig::CommandIntake::Verdict::kHello);
  EXPECT_EQ(intake.controller(), kController);
  // Within the watchdog time, any earlier measurement; a NaN where it passes.
  EXPECT_EQ(intake.Take(Commands(5, 0.8, {3.0, kNan}), kController, 1.0), rig::CommandIntake::Verdict::kCommands);
  EXPECT_EQ(intake.Command(0), 3.0);
  EXPECT_TRUE(std::isnan(*intake.Command(1)));
  EXPECT_EQ(intake.answered(), 0.8);
  EXPECT_EQ(intake.Take(rig::Encode({rig::Kind::kStop, 6, 0.0, 0, {}}), kController, 1.0),
            rig::CommandIntake::Verdict::kStop);
}

TEST(CommandIntake, AnotherSenderTakesOverOnlyWhenAllowed) {
  rig::CommandIntake intake = Intake(false, true);
  ASSERT_EQ(intake.Take(Commands(7, 1.0, {1.0, 1.0}), kController, 1.0), rig::CommandIntake::Verdict::kCommands);
  // Its own counter, lower than the first controller's.
  EXPECT_EQ(intake.Take(Commands(1, 1.0, {2.0, 2.0}), "[::1]:6000", 1.0), rig::CommandIntake::Verdict::kCommands);
  EXPECT_EQ(intake.controller(), "[::1]:6000");
  EXPECT_EQ(intake.Command(0), 2.0);
  EXPECT_EQ(intake.counts().foreignSender, 0U);
}

TEST(CommandIntake, WatchdogSetsSafeValuesOrHoldsThenResumes) {
  rig::CommandIntake intake = Intake();
  // A controller that never spoke: tripped once the watchdog time has passed since the start.
  EXPECT_EQ(intake.AtHit(0.5), std::nullopt);
  const std::optional<std::string> first = intake.AtHit(0.52);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "watchdog: no command for 0.52 s at t = 0.52: e set to its safe value 0, a held at 0.5");
  EXPECT_EQ(intake.Command(0), 0.0);
  EXPECT_EQ(intake.Command(1), std::nullopt);  // held: the scenario's initial value stays

  ASSERT_EQ(intake.Take(Commands(1, 0.52, {6.0, 1.0}), kController, 0.52), rig::CommandIntake::Verdict::kCommands);
  EXPECT_EQ(intake.Command(0), 0.0);  // still tripped until the next hit
  const std::optional<std::string> back = intake.AtHit(0.54);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "watchdog: commands again at t = 0.54, the controller's values in force");
  EXPECT_FALSE(intake.tripped());
  EXPECT_EQ(intake.Command(0), 6.0);

  // Silent again: the held element keeps the last command, the other drops to its safe value.
  EXPECT_EQ(intake.AtHit(1.02), std::nullopt);
  ASSERT_TRUE(intake.AtHit(1.04));
  EXPECT_EQ(intake.Command(0), 0.0);
  EXPECT_EQ(intake.Command(1), 1.0);
  EXPECT_EQ(intake.AtHit(1.06), std::nullopt);  // said once
  EXPECT_EQ(intake.trips(), 2U);

  // The operator's value holds through the watchdog, until the controller's next command.
  intake.SetByOperator(0, 4.0);
  EXPECT_EQ(intake.Command(0), 4.0);
  ASSERT_EQ(intake.Take(Commands(2, 1.06, {6.5, 1.0}), kController, 1.06), rig::CommandIntake::Verdict::kCommands);
  EXPECT_EQ(intake.Command(0), 0.0);  // tripped until the next hit, the safe value again
  ASSERT_TRUE(intake.AtHit(1.08));
  EXPECT_EQ(intake.Command(0), 6.5);
}

TEST(CommandIntake, LockstepTripsWhenAnAnswerDoesNotCome) {
  rig::CommandIntake intake = Intake(true);
  ASSERT_EQ(intake.Take(Commands(1, 0.0, {6.0, 1.0}), kController, 0.0), rig::CommandIntake::Verdict::kCommands);
  ASSERT_TRUE(intake.Silent(0.02));
  EXPECT_EQ(intake.Silent(0.02), std::nullopt);
  EXPECT_EQ(intake.Command(0), 0.0);
  ASSERT_EQ(intake.Take(Commands(2, 0.02, {7.0, 1.0}), kController, 0.02), rig::CommandIntake::Verdict::kCommands);
  ASSERT_TRUE(intake.AtHit(0.04));
  EXPECT_EQ(intake.Command(0), 7.0);
}

}  // namespace
