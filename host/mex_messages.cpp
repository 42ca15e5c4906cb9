// The MEX library's message functions: messages are kept for the host to collect.
#include "host/mex_messages.h"

#include <utility>

namespace {

// The host drives its modules from one simulation thread; one slot per thread
// keeps independent hosts in different threads apart.
thread_local std::string t_error;
thread_local std::vector<std::string> t_warnings;

}  // namespace

extern "C" void mexErrMsgTxt(const char* message) {
  try {
    t_error = message != nullptr ? message : "";
  } catch (...) {  // nothing may leave a C entry point; an unrecorded message is the lesser harm
  }
}

extern "C" void mexWarnMsgTxt(const char* message) {
  try {
    t_warnings.emplace_back(message != nullptr ? message : "");
  } catch (...) {
  }
}

namespace host {

std::string TakeMexError() { return std::exchange(t_error, std::string()); }

std::vector<std::string> TakeMexWarnings() { return std::exchange(t_warnings, {}); }

}  // namespace host
