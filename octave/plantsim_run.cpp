// r = plantsim_run(scenario, 'key=value', 'key', value, ...): a scenario run to its stop time, as
// `plantsim run` runs it.
#include "octave/gateway_support.h"
#include "octave/override_arguments.h"

using namespace octave_gateway;

void mexFunction(int /*nlhs*/, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  Guard([&] {
    if (nrhs < 1) {
      RaiseError("plantsim:argument", "usage: r = plantsim_run(scenario, 'key=value' or 'key', value, ...)");
    }
    const RunLog log = Run(RequestFromArguments(TextArgument(prhs[0], "the scenario"), nrhs, prhs, 1));
    ShowWarnings(log);
    plhs[0] = LogToStruct(log);
  });
}
