// Writing and reading a sweep's journal.
#include "cli/sweep_journal.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "cli/sweep_identity.h"
#include "scenario/message_text.h"
#include "scenario/scenario_error.h"

namespace cli {

namespace {

// Stores finished cases in a file made of a text header followed by binary records: an 8-byte
// length, the bytes of EncodeCase and a 16-character digest. The constructor either writes a new
// header or compares the one it finds, after which ReadRecords indexes the records that check out.
// Add appends to the end, while Read seeks to the indexed offsets. Both use the same stream and
// its position, so both hold the lock.
constexpr std::string_view kTitle = "plantsim sweep journal\n";

std::string Header(std::string_view plan, std::size_t cases) { return fmt::format("{}{}\n{}\n", kTitle, plan, cases); }

std::string RecordDigest(std::string_view payload) {
  Digest digest;
  digest.Bytes(payload);
  return digest.Hex();
}

// Writes the least significant byte first whatever the machine's byte order: 258 becomes the bytes
// 2, 1 and six zeros.
std::string Word(std::uint64_t word) {
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  return out;
}

// Undoes Word and needs at least 8 bytes. The cast to unsigned char keeps a byte of 0x80 or more
// from spreading its sign into the higher bits.
std::uint64_t ReadWord(std::string_view bytes) {
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return word;
}

}  // namespace

std::filesystem::path SweepJournal::Beside(const std::filesystem::path& summary) {
  std::filesystem::path journal = summary;
  journal += ".journal";
  return journal;
}

SweepJournal::SweepJournal(std::filesystem::path path, std::string_view plan, std::size_t cases, bool resume)
    : path_(std::move(path)), finished_(cases, '\0') {
  const std::string header = Header(plan, cases);
  std::error_code error;
  if (resume && std::filesystem::exists(path_, error)) {
    found_ = true;
    file_.open(path_, std::ios::in | std::ios::out | std::ios::binary);
    if (!file_) Fail("cannot open");
    std::string head(header.size(), '\0');
    file_.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (!file_ || head != header) {
      throw scenario::ScenarioError(fmt::format(
          "the journal '{}' belongs to another sweep (another sweep file, option, block or table); run without "
          "--resume to start again",
          scenario::Shown(path_.string())));
    }
    ReadRecords(cases);
    return;
  }
  // Truncating creates or empties the file. The second open, for reading and writing, needs a file
  // that exists and does not empty it.
  file_.open(path_, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!file_) Fail("cannot create");
  file_.close();
  file_.open(path_, std::ios::in | std::ios::out | std::ios::binary);
  file_.write(header.data(), static_cast<std::streamsize>(header.size()));
  file_.flush();
  if (!file_) Fail("cannot write");
}

// Starts where the header ended. `at` moves only after a record passes every check, so on leaving
// the loop it marks the end of the last whole record; a 100-byte payload moves it by 124.
void SweepJournal::ReadRecords(std::size_t cases) {
  std::uint64_t at = static_cast<std::uint64_t>(file_.tellg());
  for (;;) {
    std::string length(8, '\0');
    if (!file_.read(length.data(), 8)) break;
    const std::uint64_t size = ReadWord(length);
    if (size > (std::uint64_t{1} << 40)) break;  // a torn length
    std::string payload(static_cast<std::size_t>(size), '\0'), digest(16, '\0');
    if (!file_.read(payload.data(), static_cast<std::streamsize>(size)) || !file_.read(digest.data(), 16)) break;
    if (digest != RecordDigest(payload)) break;
    std::size_t index = 0;
    try {
      index = DecodeCase(payload).index;
    } catch (const std::runtime_error&) {
      break;
    }
    if (index >= cases) break;
    // If a case occurs twice, the first record is the one indexed; the later one is stepped over
    // but stays in the file.
    if (finished_[index] == '\0') offsets_.emplace_back(index, at);
    finished_[index] = '\1';
    at += 8 + size + 16;
  }
  file_.clear();
  file_.close();
  // What follows the last whole record is the torn end of a killed sweep.
  std::error_code error;
  std::filesystem::resize_file(path_, at, error);
  if (error) Fail("cannot cut the torn end of");
  file_.open(path_, std::ios::in | std::ios::out | std::ios::binary);
  if (!file_) Fail("cannot open");
  // Records lie in the order the cases finished; Read's binary search needs them by case.
  std::sort(offsets_.begin(), offsets_.end());
}

// Encoding and digesting happen before the lock is taken, so threads wait only for the write.
// Neither the index nor the finished flags change here.
void SweepJournal::Add(const CaseResult& result) {
  const std::string payload = EncodeCase(result);
  const std::string record = Word(payload.size()) + payload + RecordDigest(payload);
  const std::lock_guard guard(lock_);
  file_.seekp(0, std::ios::end);
  file_.write(record.data(), static_cast<std::streamsize>(record.size()));
  file_.flush();
  if (!file_) Fail("cannot write");
}

std::vector<CaseResult> SweepJournal::Read(std::size_t begin, std::size_t end) {
  const std::lock_guard guard(lock_);
  std::vector<CaseResult> results;
  // Offset 0 sorts before any real record of the same case, as the header comes first, so the
  // search lands on case `begin` or the next one held.
  auto record = std::lower_bound(offsets_.begin(), offsets_.end(), std::pair<std::size_t, std::uint64_t>{begin, 0});
  for (; record != offsets_.end() && record->first < end; ++record) {
    file_.seekg(static_cast<std::streamoff>(record->second));
    std::string length(8, '\0');
    file_.read(length.data(), 8);
    std::string payload(static_cast<std::size_t>(ReadWord(length)), '\0');
    file_.read(payload.data(), static_cast<std::streamsize>(payload.size()));
    if (!file_) Fail("cannot read");
    results.push_back(DecodeCase(payload));
  }
  return results;
}

void SweepJournal::Remove() {
  file_.close();
  std::error_code error;
  std::filesystem::remove(path_, error);
}

void SweepJournal::Fail(std::string_view what) const {
  throw std::runtime_error(fmt::format("{} the journal '{}'", what, scenario::Shown(path_.string())));
}

}  // namespace cli
