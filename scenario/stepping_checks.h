// What a front end's caller gives a paused simulation, checked the same way in
// every front end: the rate of a controller it samples, and the commands it sets.
#pragma once

#include <string_view>

#include "sim/engine.h"
#include "sim/simulation.h"

namespace scenario {

// A controller sampled at offset + k * period from the pause to `stop`: the
// period (the argument `name` of the caller) finite and longer than the run's
// time resolution and the hits countable (std::invalid_argument otherwise),
// and, as every hit is a major step, the run's steps so far and the hits
// within `options.maxMajorSteps` (sim::WorkLimitError otherwise).
void CheckControllerRate(const sim::Simulation& simulation, const sim::SimulationOptions& options,
                         std::string_view name, double period, double offset, double stop);

// A command for input element `input` (its name): refused when not finite,
// with std::invalid_argument, as a scenario's non-finite value is refused.
void CheckCommand(std::string_view input, double value);

}  // namespace scenario
