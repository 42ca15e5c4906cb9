// A build without MPI: the sweep always runs in this one process.
#include "cli/sweep_processes.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace cli {

// Started by mpirun as one of several processes, each would run every case
// and write the same summary: refused instead.
SweepProcesses::SweepProcesses() {
  const char* size = std::getenv("OMPI_COMM_WORLD_SIZE");
  if (size != nullptr && std::string_view(size) != "1") {
    throw std::runtime_error("this plantsim was built without MPI (PLANTSIM_MPI=OFF); run the sweep without mpirun");
  }
}

SweepProcesses::~SweepProcesses() = default;

std::vector<std::string> SweepProcesses::Gather(const std::string& mine) { return {mine}; }

bool SweepProcesses::Broadcast(bool decision) { return decision; }

std::string SweepProcesses::Broadcast(const std::string& bytes) { return bytes; }

}  // namespace cli
