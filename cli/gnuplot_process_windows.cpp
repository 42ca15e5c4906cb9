// Running gnuplot.exe with CreateProcessW, its script through a pipe.
#include "cli/gnuplot_process.h"

#include <windows.h>

#include <fmt/format.h>

#include <cwchar>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace cli {

namespace {

[[noreturn]] void Fail(std::string_view reason) {
  throw std::runtime_error(fmt::format("cannot run gnuplot: {}", reason));
}

[[noreturn]] void FailWithLastError() { Fail(fmt::format("system error {}", GetLastError())); }

// gnuplot.exe from the absolute folders of PATH, in order. Unlike a search by
// the system, neither the working directory nor the command's own folder is
// looked at: what runs must not depend on where the command is started.
std::optional<std::filesystem::path> FindGnuplot() {
  const wchar_t* path = _wgetenv(L"PATH");
  if (path == nullptr) return std::nullopt;
  std::wstring_view folders(path);
  while (!folders.empty()) {
    const std::size_t end = std::min(folders.find(L';'), folders.size());
    std::wstring_view folder = folders.substr(0, end);
    folders.remove_prefix(std::min(end + 1, folders.size()));
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') folder = folder.substr(1, folder.size() - 2);
    const std::filesystem::path candidate = std::filesystem::path(folder) / L"gnuplot.exe";
    std::error_code error;
    if (candidate.is_absolute() && std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

// One argument of a command line as the C runtime splits it again: in double
// quotes, with the backslashes before a quote (and before the closing one) doubled.
std::wstring QuotedArgument(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void Close() {
    if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// A scratch file for gnuplot's standard error, removed when the last handle closes.
HANDLE CreateMessageFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"plt", 0, name) == 0) FailWithLastError();
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    FailWithLastError();
  }
  return file;
}

std::string LastLine(HANDLE file) {
  std::string text;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char chunk[4096];
  for (DWORD got = 0; ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0;) text.append(chunk, got);
  std::string last;
  std::string_view rest(text);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty()) last = line;
  }
  return last;
}

std::filesystem::path Gnuplot() {
  const std::optional<std::filesystem::path> program = FindGnuplot();
  if (!program) Fail("gnuplot.exe is not in any folder of PATH (install gnuplot, or run without --plot)");
  return *program;
}

}  // namespace

void CheckGnuplot() { Gnuplot(); }

GnuplotResult RunGnuplot(const std::string& script) {
  const std::filesystem::path program = Gnuplot();

  Handle messages(CreateMessageFile());
  Handle scriptIn, scriptOut;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(scriptIn.out(), scriptOut.out(), &inheritable, 0)) FailWithLastError();
  // Only gnuplot's end of the pipe is inherited: with ours, it would never see the end of its script.
  SetHandleInformation(scriptOut.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = scriptIn.get();
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = messages.get();
  std::wstring commandLine = QuotedArgument(program.native());
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    FailWithLastError();
  }
  Handle processHandle(process.hProcess);
  CloseHandle(process.hThread);
  scriptIn.Close();

  // gnuplot may quit before reading its whole script; its exit status tells.
  for (std::size_t written = 0; written < script.size();) {
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(script.size() - written, 1 << 16));
    if (!WriteFile(scriptOut.get(), script.data() + written, chunk, &n, nullptr) || n == 0) break;
    written += n;
  }
  scriptOut.Close();

  DWORD status = 1;
  if (WaitForSingleObject(processHandle.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(processHandle.get(), &status)) {
    FailWithLastError();
  }
  GnuplotResult result;
  result.succeeded = status == 0;
  result.lastMessage = LastLine(messages.get());
  return result;
}

}  // namespace cli
