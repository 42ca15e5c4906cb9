// Module loading with LoadLibraryExW.
#include "host/module_loader.h"

#include <windows.h>

#include <string_view>

#include "host/block_library.h"

namespace host {

const char* ModuleSuffix() { return ".dll"; }

char BlockPathSeparator() { return ';'; }

namespace module_loader {

namespace {

// The system's text for `error`, in UTF-8, without the line break it ends with.
std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring_view wide(text != nullptr ? text : L"", length);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.remove_suffix(1);
  std::string message(static_cast<std::size_t>(WideCharToMultiByte(
                          CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr)),
                      '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), message.data(),
                      static_cast<int>(message.size()), nullptr, nullptr);
  if (text != nullptr) LocalFree(text);
  return message.empty() ? "error " + std::to_string(error) : message;
}

}  // namespace

std::vector<std::filesystem::path> InstalledModuleFolders() {
  std::wstring program(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0) return {};
    if (length < program.size()) {
      program.resize(length);
      break;
    }
    program.resize(2 * program.size());
  }
  return {std::filesystem::path(program).parent_path().parent_path() / L"lib"};
}

void* Open(const std::filesystem::path& module, std::string& reason) {
  // The module's own folder is searched for the libraries it needs (instead
  // of the working directory); no error dialog box stops a console program.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE handle = LoadLibraryExW(module.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD error = GetLastError();
  SetErrorMode(previousMode);
  if (handle == nullptr) reason = SystemMessage(error);
  return reinterpret_cast<void*>(handle);
}

void* Find(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace module_loader
}  // namespace host
