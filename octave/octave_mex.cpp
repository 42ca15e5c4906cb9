// The host's side of the message functions when Octave serves them: Octave's
// mexErrMsgTxt raises an Octave error and never returns, and mexWarnMsgTxt
// shows the warning to the user at once, so nothing is left for the host to
// collect. Built as libmex.so with the soname of the project's own message
// library, which the modules need; the message functions themselves are Octave's.
#include "host/mex_messages.h"

namespace host {

std::string TakeMexError() { return {}; }

std::vector<std::string> TakeMexWarnings() { return {}; }

}  // namespace host
