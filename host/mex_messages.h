// Host side of the MEX message functions: what a module reported through them.
#pragma once

#include <string>
#include <vector>

#include "frame/mex.h"

namespace host {

// The error a module reported with mexErrMsgTxt since the last call, or "" when none; clears it.
MEX_API std::string TakeMexError();

// Warnings reported with mexWarnMsgTxt since the last call; clears them.
MEX_API std::vector<std::string> TakeMexWarnings();

}  // namespace host
