// Committing several files together: every destination replaced, or none.
#include "cli/atomic_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "cli/file_names.h"

namespace cli {

namespace {

// One regular destination being replaced, and how its rename can be undone.
struct Placement {
  AtomicFile* file;
  std::filesystem::path backup;  // a second name of the old target, when there is one
  bool undoable = true;
};

}  // namespace

void AtomicFile::Commit() {
  Finish();
  AtomicFile* self = this;
  CommitTogether(std::span(&self, 1));
}

void CommitTogether(std::span<AtomicFile* const> files) {
  for (const AtomicFile* file : files) {
    if (!file->finished_ || file->committed_) {
      throw std::logic_error(fmt::format("'{}' committed unfinished or twice", file->destination_.string()));
    }
  }
  for (const AtomicFile* file : files) {
    if (!file->writesThrough_) file_names::Flush(file->temporary_, file->destination_);
  }
  // What is written through cannot be taken back; writing it before any
  // rename leaves the regular destinations old when it fails.
  for (AtomicFile* file : files) {
    if (file->writesThrough_) file->WriteThrough();
  }

  std::vector<Placement> placements;
  for (AtomicFile* file : files) {
    if (file->writesThrough_) continue;
    Placement placement{file, file->temporary_};
    placement.backup += ".old";
    switch (file_names::AddName(file->target_, placement.backup)) {
      case file_names::SecondName::kMade:
        break;
      case file_names::SecondName::kNoFile:  // undone by renaming the new one back
        placement.backup.clear();
        break;
      case file_names::SecondName::kImpossible:  // the old content goes with the rename
        placement.undoable = false;
        placement.backup.clear();
        break;
    }
    placements.push_back(std::move(placement));
  }
  // At most one rename that cannot be undone, done last, still leaves all or none.
  std::stable_partition(placements.begin(), placements.end(), [](const Placement& p) { return p.undoable; });

  for (std::size_t placed = 0; placed < placements.size(); ++placed) {
    AtomicFile& file = *placements[placed].file;
    const std::error_code error = file_names::Replace(file.temporary_, file.target_);
    if (!error) continue;
    for (std::size_t i = placed; i-- > 0;) {
      const Placement& done = placements[i];
      if (!done.backup.empty()) {
        // The new content back at the temporary name, for a caller that keeps what a failed run made.
        file_names::AddName(done.file->target_, done.file->temporary_);
        file_names::Replace(done.backup, done.file->target_);
      } else if (done.undoable) {
        file_names::Replace(done.file->target_, done.file->temporary_);
      }
    }
    for (std::size_t i = placed; i < placements.size(); ++i) {
      if (!placements[i].backup.empty()) file_names::RemoveName(placements[i].backup);
    }
    file_names::Fail(file.destination_, error);
  }
  for (Placement& placement : placements) {
    if (!placement.backup.empty()) file_names::RemoveName(placement.backup);
    placement.file->committed_ = true;
  }
}

}  // namespace cli
