// Owning handle of an array-library array for host code.
#pragma once

#include <array>
#include <memory>

#include "frame/mx_array.h"

namespace host {

struct MxDestroy {
  void operator()(mxArray* array) const { mxDestroyArray(array); }
};

using MxHandle = std::unique_ptr<mxArray, MxDestroy>;

}  // namespace host
