// The journal of a sweep under way: the cases it finished, so that `--resume` continues where it stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/sweep_result.h"

namespace cli {

// A file beside the summary (SUMMARY.journal) that holds, after a line naming
// the plan's digest, the outcome of each case that succeeded, in the order
// they finished: its length, its bytes and their digest. Each is flushed as
// it is added, so a sweep killed at any moment leaves whole records and at
// most one torn last one, which a resume drops.
class SweepJournal {
 public:
  static std::filesystem::path Beside(const std::filesystem::path& summary);

  // Starts a journal for the plan with digest `plan`, replacing any there;
  // with `resume`, opens the journal a sweep of the same plan left instead,
  // to add to it (`found()` says whether there was one). Throws
  // scenario::ScenarioError when that journal belongs to another plan, and
  // std::runtime_error when the journal cannot be read or written.
  SweepJournal(std::filesystem::path path, std::string_view plan, std::size_t cases, bool resume);
  SweepJournal(const SweepJournal&) = delete;
  SweepJournal& operator=(const SweepJournal&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool found() const { return found_; }
  // Which cases the journal holds: one byte per case, 1 for a finished one.
  const std::string& finished() const { return finished_; }

  // Adds a case that succeeded; safe to call from several threads. Throws
  // std::runtime_error when the journal cannot be written.
  void Add(const CaseResult& result);
  // The cases of [begin, end) the journal held when it was opened, in case order.
  std::vector<CaseResult> Read(std::size_t begin, std::size_t end);
  // Removes the file, once the summary is in place.
  void Remove();

 private:
  // Reads the records after the header, up to the first torn one, which is cut off.
  void ReadRecords(std::size_t cases);
  [[noreturn]] void Fail(std::string_view what) const;

  std::filesystem::path path_;
  std::fstream file_;
  std::mutex lock_;
  std::string finished_;
  std::vector<std::pair<std::size_t, std::uint64_t>> offsets_;  // (case, where its record starts), by case
  bool found_ = false;
};

}  // namespace cli
