// Module loading with dlopen.
#include "host/module_loader.h"

#include <dlfcn.h>

#include "host/block_library.h"

#ifndef PLANTSIM_MODULE_DIR
#error "PLANTSIM_MODULE_DIR must be defined by the build"
#endif

namespace host {

const char* ModuleSuffix() { return ".so"; }

char BlockPathSeparator() { return ':'; }

namespace module_loader {

std::filesystem::path BuiltModuleFolder() { return PLANTSIM_MODULE_DIR; }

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
