// The processes that share a sweep's cases: this one alone, or every rank of an MPI job.
//
// Two files implement it: sweep_processes_mpi.cpp for a build with MPI, and
// sweep_processes_single.cpp for one without; nothing else calls MPI.
#pragma once

#include <string>
#include <vector>

namespace cli {

class SweepProcesses {
 public:
  // Joins the MPI job when a launcher started this process (mpirun sets
  // OMPI_COMM_WORLD_SIZE, a PMIx launcher PMIX_RANK); otherwise the process
  // runs alone and MPI is never initialised, so the command starts as fast
  // as without MPI and works where no MPI runtime is set up.
  SweepProcesses();
  ~SweepProcesses();  // leaves the job
  SweepProcesses(const SweepProcesses&) = delete;
  SweepProcesses& operator=(const SweepProcesses&) = delete;

  int rank() const { return rank_; }
  int count() const { return count_; }
  // How many processes of the job run on this machine, to share its cores.
  int localCount() const { return localCount_; }

  // Every process's bytes, in rank order, at rank 0; an empty list elsewhere.
  // Every process must call it once. Throws std::runtime_error when the
  // transfer fails.
  std::vector<std::string> Gather(const std::string& mine);
  // Rank 0's `decision`, at every process; every process must call it.
  bool Broadcast(bool decision);
  // Rank 0's bytes, at every process; every process must call it. Throws
  // std::runtime_error when the transfer fails.
  std::string Broadcast(const std::string& bytes);

 private:
  int rank_ = 0;
  int count_ = 1;
  int localCount_ = 1;
  bool joined_ = false;
};

}  // namespace cli
