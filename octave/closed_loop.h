// A scenario run with an Octave function as its discrete controller.
#pragma once

#include "octave/gateway_support.h"

namespace octave_gateway {

// Runs `run` from its pause to its stop time under `controller` (a function
// handle) sampled every `period` s, then finishes it; returns plantsim_run's
// result with the controller's last state. `options` (a struct, or null):
// inputs (the driven elements: names or 1-based indices; default all), state
// (the controller's first), computation_delay (default true). An error of the
// controller unwinds through here like any other, the run paused where it was.
mxArray* RunClosedLoop(SteppedRun& run, const mxArray* controller, double period, const mxArray* options);

}  // namespace octave_gateway
