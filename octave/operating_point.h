// Linearization and trim at a simulation's pause, with their options read from an Octave struct.
#pragma once

#include "octave/gateway_support.h"

namespace octave_gateway {

// options: states, inputs (the point, in place of the pause's), outer_slope,
// state_scales, input_scales, dead_zones (struct array: name, dwork, element,
// inside, outer; dwork and element counted from 1, as every index in Octave); scales and
// dead zones default to the description file's, as `plantsim linearize` takes them. Returns
// A, B, C, D, the point, derivatives, outputs, held, dead_zones, kinks and the names.
mxArray* LinearizeAtPause(SteppedRun& run, const mxArray* options);

// options: states, inputs (fixed values and starting values), free_states,
// free_inputs (default: all), resting (the derivatives that must vanish;
// default: all), each as names, 1-based indices or a logical mask;
// state_ranges, input_ranges (a row [lower upper] per state or input
// element; the inputs' default to the description's ranges),
// tolerance, max_iterations. Returns the point, derivatives, outputs,
// residual, iterations and the holding bands of inputs held by a dead zone.
mxArray* TrimAtPause(SteppedRun& run, const mxArray* options);

}  // namespace octave_gateway
