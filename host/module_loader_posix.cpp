// Module loading with dlopen.
#include "host/module_loader.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdint>

#include "host/block_library.h"

namespace host {

const char* ModuleSuffix() { return ".so"; }

char BlockPathSeparator() { return ':'; }

namespace module_loader {

namespace {

struct ObjectSearch {
  std::uintptr_t address;
  const char* name = nullptr;  // the loader's name of the object holding `address`; "" for the program
};

int FindHoldingObject(dl_phdr_info* object, std::size_t /*size*/, void* data) {
  auto* search = static_cast<ObjectSearch*>(data);
  for (ElfW(Half) i = 0; i < object->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = object->dlpi_phdr[i];
    const std::uintptr_t start = object->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && search->address >= start && search->address - start < segment.p_memsz) {
      search->name = object->dlpi_name;
      return 1;
    }
  }
  return 0;
}

// The file of the program or shared library this code is linked into, as the
// file system names it (links resolved); empty when the loader cannot tell.
std::filesystem::path HoldingFile() {
  ObjectSearch search{reinterpret_cast<std::uintptr_t>(&FindHoldingObject)};
  dl_iterate_phdr(FindHoldingObject, &search);
  if (search.name == nullptr) return {};
  std::error_code error;
  // The program's own entry has no name; the kernel knows its file.
  const std::filesystem::path file = search.name[0] == '\0' ? std::filesystem::read_symlink("/proc/self/exe", error)
                                                              : std::filesystem::weakly_canonical(search.name, error);
  return error ? std::filesystem::path() : file;
}

}  // namespace

std::vector<std::filesystem::path> InstalledModuleFolders() {
  const std::filesystem::path file = HoldingFile();
  if (file.empty()) return {};
  return {file.parent_path(), file.parent_path().parent_path() / "lib"};
}

void* Open(const std::filesystem::path& module, std::string& reason) {
  // RTLD_LOCAL keeps each module's internal names (every block has its own
  // mdlOutputs) apart; RTLD_NOW reports a missing symbol here, not mid-run.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr) return handle;
  // dlerror's text without the file name it usually starts with (the message names each file once).
  const char* text = dlerror();
  reason = text != nullptr ? text : "unknown error";
  const std::string prefix = module.string() + ": ";
  if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
  return nullptr;
}

void* Find(void* handle, const char* name) { return dlsym(handle, name); }

void Close(void* handle) { dlclose(handle); }

}  // namespace module_loader
}  // namespace host
