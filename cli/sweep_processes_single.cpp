// A build without MPI: the sweep always runs in this one process.
#include "cli/sweep_processes.h"

namespace cli {

SweepProcesses::SweepProcesses() = default;
SweepProcesses::~SweepProcesses() = default;

std::vector<std::string> SweepProcesses::Gather(const std::string& mine) { return {mine}; }

}  // namespace cli
