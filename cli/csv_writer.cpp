// Writing the run's log.
#include "cli/csv_writer.h"

#include <fmt/format.h>

#include <cstring>
#include <initializer_list>
#include <stdexcept>

#include "cli/number_text.h"

namespace cli {

namespace {
// Collects the run's log as CSV text in memory and passes it to the staged file once at least 64
// KiB have gathered; Finish and KeepPartial send a smaller rest. Flush counts the rows and bytes
// that arrived whole, and KeepPartial relies on those counts to save what a failed run left.
constexpr std::size_t kFlushBytes = 1 << 16;
}

CsvWriter::CsvWriter(std::filesystem::path path, std::vector<std::string> columns)
    : file_(std::move(path)), columns_(columns.size()) {
  const std::string header = fmt::format("{}\n", fmt::join(columns, ","));
  // Rows are written in place: flushed once past kFlushBytes, the buffer
  // always has room for one more.
  buffer_.resize(header.size() + kFlushBytes + columns_ * (kShortestNumberRoom + 1));
  std::memcpy(buffer_.data(), header.data(), header.size());
  used_ = header.size();
}

void CsvWriter::Record(double t, std::span<const double> outputs, std::span<const double> inputs,
                       std::span<const double> states) {
  const std::size_t values = 1 + outputs.size() + inputs.size() + states.size();
  if (values != columns_) {
    throw std::logic_error(fmt::format("a row of {} values for {} CSV columns", values, columns_));
  }
  char* out = WriteShortest(buffer_.data() + used_, t);
  for (std::span<const double> part : {outputs, inputs, states}) {
    for (double value : part) {
      *out++ = ',';
      out = WriteShortest(out, value);
    }
  }
  *out++ = '\n';
  used_ = static_cast<std::size_t>(out - buffer_.data());
  ++bufferedRows_;
  if (used_ >= kFlushBytes) Flush();
}

void CsvWriter::Flush() {
  if (used_ == 0) return;
  torn_ = true;  // until the write has gone through whole
  file_.Write(buffer_.data(), used_);
  torn_ = false;
  completeBytes_ += used_;
  writtenRows_ += bufferedRows_;
  bufferedRows_ = 0;
  used_ = 0;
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
