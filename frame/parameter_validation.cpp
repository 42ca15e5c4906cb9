// Parameter checks through the array library.
#include "frame/parameter_validation.h"

// Tests each parameter for complex, then non-double, then not 1x1, and stops at the first failure.
// The messages array needs count entries; dims is read only once the number of dimensions is 2.
void CheckScalarParameters(SimStruct* S, const ParameterMessages* messages, int_T count) {
  for (int_T i = 0; i < count; ++i) {
    const mxArray* parameter = ssGetSFcnParam(S, i);
    if (mxIsComplex(parameter)) {
      ssSetErrorStatus(S, messages[i].complex);
      return;
    }
    if (!mxIsDouble(parameter)) {
      ssSetErrorStatus(S, messages[i].notDouble);
      return;
    }
    const int* dims = mxGetDimensions_700(parameter);
    if (mxGetNumberOfDimensions_700(parameter) != 2 || dims[0] != 1 || dims[1] != 1) {
      ssSetErrorStatus(S, messages[i].notScalar);
      return;
    }
  }
}
