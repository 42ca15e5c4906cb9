// The sweep in this one process, and its summary read back as columns.
#include "cli/sweep_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "cli/atomic_file.h"
#include "cli/sweep_processes.h"
#include "scenario/message_text.h"

namespace cli {

namespace {

using Row = std::vector<std::string>;

// The summary's rows split into fields: quoted fields may hold commas,
// doubled quotes and line breaks, as CsvField writes them.
std::vector<Row> CsvRows(const std::string& text) {
  // One pass with a single state, inside or outside quotes. The line a,"b,""c""" gives two fields,
  // a and b,"c": the comma counts as text while `quoted` is set, and each doubled quote yields
  // one.
  std::vector<Row> rows;
  Row row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        // Skips the second quote of the pair, which would otherwise be taken as the closing one.
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      // A moved-from string has no specified content, so it is cleared before the next field is
      // gathered.
      field.clear();
    } else if (c == '\n') {
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
    } else {
      field += c;
    }
  }
  // Keeps a last row that has no line break at its end. After a final line break both are empty,
  // and no extra row appears.
  if (!field.empty() || !row.empty()) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

// The double a whole field stands for, as the summary writes numbers ("nan" and "inf" included).
std::optional<double> NumberOf(const std::string& field) {
  double value = 0.0;
  const char* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, value);
  // The number must fill the field: "12abc" stops at the a and is no number, and an empty field
  // fails to parse.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// A folder of this process's own in the system's temporary folder, removed with what it holds.
class PrivateFolder {
 public:
  PrivateFolder() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
      // Two draws are combined into a 64-bit name, printed as 16 hexadecimal digits. If the name
      // exists, `create_directory` returns false and the next attempt draws another.
      path_ = base / fmt::format("plantsim-sweep-{:016x}", (std::uint64_t{entropy()} << 32) ^ entropy());
      // Made here, so no one else's: an existing name is never taken over.
      if (std::filesystem::create_directory(path_)) {
        // Leaves access to the owner alone.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        return;
      }
    }
    throw std::runtime_error(
        fmt::format("cannot make a temporary folder for the summary in '{}'", scenario::Shown(base.string())));
  }
  ~PrivateFolder() {
    // The overload with an error code is used because a destructor must not throw; a folder that
    // cannot be removed is left behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the folder while the other object still uses it.
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

SummaryTable ReadSummary(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened sets the fail bit without the end-of-file bit, so it is reported
  // here and not as an empty summary.
  if (!in.good() && !in.eof()) {
    throw std::runtime_error(fmt::format("cannot read the summary '{}'", scenario::Shown(file.string())));
  }
  const std::vector<Row> rows = CsvRows(text);
  const auto notSummary = [&](std::string_view why) {
    return std::runtime_error(fmt::format("'{}' is not a sweep summary: {}", scenario::Shown(file.string()), why));
  };
  if (rows.empty()) throw notSummary("it is empty");
  const Row& header = rows.front();
  const auto status = std::find(header.begin(), header.end(), "status");
  if (header.front() != "case" || status == header.end()) throw notSummary("no 'case' and 'status' columns");
  // This index divides the columns: the case number and swept keys stand before it, the metrics
  // after it.
  const auto statusColumn = static_cast<std::size_t>(status - header.begin());

  SummaryTable table;
  table.rows = rows.size() - 1;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    // Checked for every row first, so the column loop below can index `rows[r][c]` without a
    // bounds check.
    if (rows[r].size() != header.size()) throw notSummary(fmt::format("row {} has {} fields", r, rows[r].size()));
    if (rows[r][statusColumn] != "ok") ++table.failed;
  }
  for (std::size_t c = 0; c < header.size(); ++c) {
    SummaryColumn column{header[c], c != statusColumn, {}, {}};
    // A metric is empty where it is undefined; a swept number never is.
    const bool emptyIsNaN = c > statusColumn;
    // A column counts as numeric until a cell fails to parse, which ends the loop. Cells 1, 2 and
    // true make a column of three texts.
    for (std::size_t r = 1; column.numeric && r < rows.size(); ++r) {
      const std::string& field = rows[r][c];
      const std::optional<double> number =
          field.empty() && emptyIsNaN ? std::numeric_limits<double>::quiet_NaN() : NumberOf(field);
      if (number) {
        column.numbers.push_back(*number);
      } else {
        column.numeric = false;
      }
    }
    if (!column.numeric) {
      // Drops the numbers read before the failing cell, so that just one of the two vectors is
      // filled.
      column.numbers.clear();
      for (std::size_t r = 1; r < rows.size(); ++r) column.texts.push_back(rows[r][c]);
    }
    table.columns.push_back(std::move(column));
  }
  return table;
}

SummaryTable RunSweepInProcess(SweepRequest request, const std::function<bool()>& interrupted) {
  // Declared at function level so that the folder outlasts both the runner and the reading of the
  // summary, and is removed on return and on a throw alike.
  std::optional<PrivateFolder> scratch;
  if (request.summary) {
    // Read back once written: a pipe or standard output could not be.
    std::error_code error;
    const std::filesystem::file_status kind = std::filesystem::status(*request.summary, error);
    // A path that does not exist yet is accepted, since the sweep creates it.
    if (*request.summary == AtomicFile::kStandardOutput ||
        (std::filesystem::exists(kind) && !std::filesystem::is_regular_file(kind))) {
      throw std::runtime_error(fmt::format("the summary '{}' must be a regular file, to be read back",
                                           scenario::Shown(request.summary->string())));
    }
  } else {
    scratch.emplace();
    request.summary = scratch->path() / "summary.csv";
  }
  std::vector<std::string> warnings;  // filled by the runner's thread before it ends
  request.warn = [&](const std::string& warning) { warnings.push_back(warning); };
  SweepProcesses processes;
  std::atomic<bool> stop{false};
  // An exception that left the thread's function would end the program, so it is carried to the
  // calling thread and rethrown there after the join.
  std::exception_ptr failure;
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::thread runner([&] {
    try {
      RunSweep(request, processes, &stop);
    } catch (...) {
      failure = std::current_exception();
    }
    // `done` changes under the lock, so the waiting thread cannot miss the notification between
    // testing it and going to sleep.
    const std::lock_guard guard(lock);
    done = true;
    ended.notify_one();
  });
  {
    std::unique_lock guard(lock);
    while (!ended.wait_for(guard, std::chrono::milliseconds(50), [&] { return done; })) {
      // `interrupted` runs without the lock, so a slow answer does not keep the runner from
      // setting `done`.
      guard.unlock();
      // After the first true it is not asked again. The loop still waits for the runner to end,
      // because the runner uses this function's locals by reference.
      if (!stop.load() && interrupted()) stop = true;
      guard.lock();
    }
  }
  // Joining makes the runner's writes to `failure` and `warnings` visible here, which is why
  // neither needs the lock.
  runner.join();
  if (failure) std::rethrow_exception(failure);
  SummaryTable table = ReadSummary(*request.summary);
  table.warnings = std::move(warnings);
  return table;
}

}  // namespace cli
