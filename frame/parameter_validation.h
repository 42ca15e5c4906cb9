// Validation of block parameters as real 1x1 double arrays, with fixed messages.
#pragma once

#include "frame/mx_array.h"
#include "frame/simstruc.h"

// The three static messages of one parameter.
struct ParameterMessages {
  const char* complex;
  const char* notDouble;
  const char* notScalar;
};

// The messages of the parameter named by the string literal `name`, joined at compile time.
#define SCALAR_PARAMETER_MESSAGES(name)                                                  \
  ParameterMessages {                                                                    \
    "Parameter '" name "' has to be a non complex array.",                               \
        "Parameter '" name "' has to be a double array.",                                \
        "Parameter '" name "' has to be a [1x1] array."                                  \
  }

// Checks parameters 0 .. count-1 in order and sets the error status to the
// message of the first failed check; leaves it untouched when all pass.
void CheckScalarParameters(SimStruct* S, const ParameterMessages* messages, int_T count);

// The first double of parameter `index`, read afresh at every use; only for
// parameters that passed the check.
inline real_T ReadScalarParameter(const SimStruct* S, int_T index) {
  return *static_cast<const real_T*>(mxGetData(ssGetSFcnParam(S, index)));
}
