// Writing the run's log.
#include "cli/csv_writer.h"

#include <stdexcept>

namespace cli {

namespace {
// Collects the run's log as CSV text in memory and passes it to the staged file once at least 64
// KiB have gathered; Finish and KeepPartial send a smaller rest. Flush counts the rows and bytes
// that arrived whole, and KeepPartial relies on those counts to save what a failed run left.
constexpr std::size_t kFlushBytes = 1 << 16;
}

CsvWriter::CsvWriter(std::filesystem::path path, std::vector<std::string> columns)
    : file_(std::move(path)), columns_(columns.size()) {
  fmt::format_to(std::back_inserter(buffer_), "{}\n", fmt::join(columns, ","));
}

void CsvWriter::Record(double t, std::span<const double> outputs, std::span<const double> states) {
  // The 1 is the time column: 2 outputs and 3 states need 6 columns.
  if (1 + outputs.size() + states.size() != columns_) {
    throw std::logic_error(fmt::format("a row of {} values for {} CSV columns", 1 + outputs.size() + states.size(),
                                       columns_));
  }
  auto out = std::back_inserter(buffer_);
  fmt::format_to(out, "{}", t);
  for (double value : outputs) fmt::format_to(out, ",{}", value);
  for (double value : states) fmt::format_to(out, ",{}", value);
  buffer_.push_back('\n');
  ++bufferedRows_;
  if (buffer_.size() >= kFlushBytes) Flush();
}

void CsvWriter::Flush() {
  if (buffer_.size() == 0) return;
  torn_ = true;  // until the write has gone through whole
  file_.Write(buffer_.data(), buffer_.size());
  torn_ = false;
  // Reached only when Write returned, so after a throw the totals still describe the last whole
  // flush.
  completeBytes_ += buffer_.size();
  writtenRows_ += bufferedRows_;
  bufferedRows_ = 0;
  buffer_.clear();
}

AtomicFile& CsvWriter::Finish() {
  // A second call skips this, so Commit also works after an explicit Finish.
  if (!file_.finished()) {
    Flush();
    file_.Finish();
  }
  return file_;
}

void CsvWriter::Commit() { Finish().Commit(); }

std::optional<std::filesystem::path> CsvWriter::KeepPartial() {
  if (file_.writesThrough()) return std::nullopt;
  // After a torn write the file's end is not where the next write would belong.
  if (!file_.finished() && !torn_) {
    try {
      Flush();
    } catch (const std::runtime_error&) {
      // A full disk, most likely: keep the rows that reached the file.
    }
  }
  // The header is not counted as a row, so a log holding nothing else is not kept.
  if (writtenRows_ == 0) return std::nullopt;
  const std::filesystem::path name = PartialPath(file_.destination());
  AtomicFile partial(name);
  // The byte count ends at a line end, which leaves out a torn tail.
  partial.CopyFrom(file_.temporary(), completeBytes_);
  partial.Commit();
  return name;
}

std::filesystem::path PartialPath(const std::filesystem::path& destination) {
  std::filesystem::path name = destination.stem();
  name += ".partial";
  name += destination.extension();
  return destination.parent_path() / name;
}

}  // namespace cli
