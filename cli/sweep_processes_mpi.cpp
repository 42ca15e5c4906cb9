// The sweep's processes under MPI; the only file that calls MPI.
#include "cli/sweep_processes.h"

#include <mpi.h>

#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

namespace cli {

namespace {

// Exchanges bytes between the ranks of an MPI job, or stands in for a job of one when neither
// launcher variable is set. The constructor records in `joined_` whether MPI was initialised, and
// the other methods test it before they call MPI. Gather and both Broadcasts are collective, so
// all ranks must make the same calls in the same order, from the thread that initialised MPI.
// Error codes pass through Check, which turns them into exceptions.
bool StartedByLauncher() { return std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMIX_RANK") != nullptr; }

void Check(int code, const char* call) {
  if (code == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING] = {};
  int length = 0;
  MPI_Error_string(code, text, &length);
  throw std::runtime_error(std::string(call) + " failed: " + std::string(text, static_cast<std::size_t>(length)));
}

}  // namespace

SweepProcesses::SweepProcesses() {
  if (!StartedByLauncher()) return;
  int provided = 0;
  // Only the main thread calls MPI; the worker threads run cases.
  Check(MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided), "MPI_Init_thread");
  joined_ = true;
  // Errors come back as codes, to be reported with the sweep's own message.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  Check(MPI_Comm_rank(MPI_COMM_WORLD, &rank_), "MPI_Comm_rank");
  Check(MPI_Comm_size(MPI_COMM_WORLD, &count_), "MPI_Comm_size");
  MPI_Comm local = MPI_COMM_NULL;
  // Groups the ranks that can share memory, which means those on one machine. Only the group's
  // size is wanted, so the communicator is freed at once.
  Check(MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &local),
        "MPI_Comm_split_type");
  Check(MPI_Comm_size(local, &localCount_), "MPI_Comm_size");
  MPI_Comm_free(&local);
}

SweepProcesses::~SweepProcesses() {
  if (joined_) MPI_Finalize();
}

std::vector<std::string> SweepProcesses::Gather(const std::string& mine) {
  if (!joined_) return {mine};
  if (mine.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::runtime_error("a process's results exceed what one MPI message carries");
  }
  const int size = static_cast<int>(mine.size());
  std::vector<int> sizes(rank_ == 0 ? static_cast<std::size_t>(count_) : 0);
  // Rank 0 needs the lengths before it can lay out the buffer for the bytes. On other ranks the
  // receive arrays are empty, as MPI reads those arguments only at the root.
  Check(MPI_Gather(&size, 1, MPI_INT, sizes.data(), 1, MPI_INT, 0, MPI_COMM_WORLD), "MPI_Gather");
  std::vector<int> offsets(sizes.size());
  // The sum is wider than int so that the limit can be tested before it overflows. Sizes 5, 0, 7
  // give offsets 0, 5, 5 and a total of 12.
  long long total = 0;
  for (std::size_t r = 0; r < sizes.size(); ++r) {
    offsets[r] = static_cast<int>(total);
    total += sizes[r];
    if (total > std::numeric_limits<int>::max()) throw std::runtime_error("the sweep's results exceed one MPI message");
  }
  std::string all(static_cast<std::size_t>(total), '\0');
  Check(MPI_Gatherv(mine.data(), size, MPI_CHAR, all.data(), sizes.data(), offsets.data(), MPI_CHAR, 0,
                    MPI_COMM_WORLD),
        "MPI_Gatherv");
  std::vector<std::string> each;
  // A rank that sent nothing still gets an empty string, so an index in the list is a rank.
  for (std::size_t r = 0; r < sizes.size(); ++r) each.push_back(all.substr(static_cast<std::size_t>(offsets[r]), static_cast<std::size_t>(sizes[r])));
  return each;
}

bool SweepProcesses::Broadcast(bool decision) {
  if (!joined_) return decision;
  char value = decision ? 1 : 0;
  Check(MPI_Bcast(&value, 1, MPI_CHAR, 0, MPI_COMM_WORLD), "MPI_Bcast");
  return value != 0;
}

std::string SweepProcesses::Broadcast(const std::string& bytes) {
  if (!joined_) return bytes;
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::runtime_error("the bytes exceed what one MPI message carries");
  }
  // The length travels first so that the other ranks can size their buffers; their own argument is
  // not used as data.
  int size = static_cast<int>(bytes.size());
  Check(MPI_Bcast(&size, 1, MPI_INT, 0, MPI_COMM_WORLD), "MPI_Bcast");
  std::string mine = rank_ == 0 ? bytes : std::string(static_cast<std::size_t>(size), '\0');
  Check(MPI_Bcast(mine.data(), size, MPI_CHAR, 0, MPI_COMM_WORLD), "MPI_Bcast");
  return mine;
}

}  // namespace cli
