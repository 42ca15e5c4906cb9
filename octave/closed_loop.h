// A scenario run with an Octave function as its discrete controller.
#pragma once

#include "octave/gateway_support.h"

namespace octave_gateway {

// prhs: scenario, controller (a function handle), sample time, "key=value"
// overrides, then an options struct if the last argument is one; returns
// plantsim_run's result. The simulation lives in this call's frame: an error
// of the controller unwinds it like any other.
mxArray* RunClosedLoop(int nrhs, const mxArray* prhs[]);

}  // namespace octave_gateway
