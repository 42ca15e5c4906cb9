// A gateway's scenario overrides as Octave users write them: "key=value"
// texts, as `plantsim run --set` takes them, and name/value pairs
// ("stop_time", 5), each pair turned into the same "key=value" text.
#pragma once

#include <mex.h>

#include <string>

#include "octave/front_end.h"

namespace octave_gateway {

// prhs[first..nrhs-1] as overrides, applied in order. A text holding '=' is
// a "key=value" override; any other text is a dotted key whose value is the
// next argument: a number or logical (a real scalar, or a double or logical
// vector as an array; any other array as the parameter table of its class,
// size and values), a text, a struct (a table) or a cell (an array of its
// elements' values). A key without a value, or an argument that is neither
// text nor value, is refused (plantsim:argument). With `options` given, a
// last argument where a key would be that is not a text is the caller's
// options (stored there, null when there are none). The run stops at the
// next major step when the user presses Ctrl-C.
ScenarioRequest RequestFromArguments(const std::string& scenario, int nrhs, const mxArray* prhs[], int first,
                                     const mxArray** options = nullptr);

}  // namespace octave_gateway
