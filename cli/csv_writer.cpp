// Writing the run's log.
#include "cli/csv_writer.h"

#include <stdexcept>

namespace cli {

namespace {
constexpr std::size_t kFlushBytes = 1 << 16;
}

CsvWriter::CsvWriter(std::filesystem::path path, std::vector<std::string> columns)
    : file_(std::move(path)), columns_(columns.size()) {
  fmt::format_to(std::back_inserter(buffer_), "{}\n", fmt::join(columns, ","));
}

void CsvWriter::Record(double t, std::span<const double> outputs, std::span<const double> states) {
  if (1 + outputs.size() + states.size() != columns_) {
    throw std::logic_error(fmt::format("a row of {} values for {} CSV columns", 1 + outputs.size() + states.size(),
                                       columns_));
  }
  auto out = std::back_inserter(buffer_);
  fmt::format_to(out, "{}", t);
  for (double value : outputs) fmt::format_to(out, ",{}", value);
  for (double value : states) fmt::format_to(out, ",{}", value);
  buffer_.push_back('\n');
  if (buffer_.size() >= kFlushBytes) Flush();
}

void CsvWriter::Flush() {
  file_.Write(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void CsvWriter::Commit() {
  Flush();
  file_.Commit();
}

}  // namespace cli
