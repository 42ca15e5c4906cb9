// Waking a worker thread on Windows: its synchronous I/O is cancelled.
#include "cli/sweep_wake.h"

#include <pthread.h>  // the threads of this toolchain's std::thread: winpthreads
#include <windows.h>

namespace cli {

WorkerWake::WorkerWake() = default;
WorkerWake::~WorkerWake() = default;

void WorkerWake::Wake(std::thread& thread) { CancelSynchronousIo(pthread_gethandle(thread.native_handle())); }

}  // namespace cli
