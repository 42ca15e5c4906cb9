// The MEX library's message functions: messages are kept for the host to collect.
#include "host/mex_messages.h"

#include <utility>

namespace {

struct Messages {
  std::string error;
  std::vector<std::string> warnings;
};

// The host drives its modules from one simulation thread; one slot per thread
// keeps independent hosts in different threads apart. The slot is a plain
// pointer, made at a thread's first message and freed once its messages are
// all taken: a thread_local with a destructor in a DLL is destroyed by MinGW's
// emulated TLS after its storage has been freed (a heap corruption at every
// thread's end), and a trivially destructible one is never destroyed at all.
// A thread that ends with messages nobody took leaves them behind.
thread_local Messages* t_messages = nullptr;

Messages& Slot() {
  if (t_messages == nullptr) t_messages = new Messages;
  return *t_messages;
}

void FreeSlotIfEmpty() {
  if (t_messages != nullptr && t_messages->error.empty() && t_messages->warnings.empty()) {
    delete std::exchange(t_messages, nullptr);
  }
}

}  // namespace

extern "C" void mexErrMsgTxt(const char* message) {
  try {
    Slot().error = message != nullptr ? message : "";
  } catch (...) {  // nothing may leave a C entry point; an unrecorded message is the lesser harm
  }
}

extern "C" void mexWarnMsgTxt(const char* message) {
  try {
    Slot().warnings.emplace_back(message != nullptr ? message : "");
  } catch (...) {
  }
}

namespace host {

std::string TakeMexError() {
  if (t_messages == nullptr) return {};
  std::string error = std::exchange(t_messages->error, std::string());
  FreeSlotIfEmpty();
  return error;
}

std::vector<std::string> TakeMexWarnings() {
  if (t_messages == nullptr) return {};
  std::vector<std::string> warnings = std::exchange(t_messages->warnings, {});
  FreeSlotIfEmpty();
  return warnings;
}

}  // namespace host
