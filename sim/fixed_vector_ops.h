// Vector operations for short serial vectors, in place of SUNDIALS' generic ones.
#pragma once

#include <sundials/sundials_nvector.h>

namespace sim::sundials {

// Replaces the operations of a serial vector (and of its future clones) by
// ones specialised for its length, where one exists. Results are bit for bit
// those of the serial operations.
void UseFixedLengthOps(N_Vector vector);

}  // namespace sim::sundials
