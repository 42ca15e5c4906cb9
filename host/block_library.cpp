// Module loading with dlopen; the only platform-specific file of the host.
#include "host/block_library.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "host/host_error.h"
#include "host/mex_messages.h"
#include "host/mx_handle.h"

#ifndef PLANTSIM_MODULE_DIR
#error "PLANTSIM_MODULE_DIR must be defined by the build"
#endif

namespace host {

const char* ModuleSuffix() { return ".so"; }

std::vector<std::filesystem::path> BlockSearchPath() {
  std::vector<std::filesystem::path> folders;
  if (const char* env = std::getenv("PLANTSIM_BLOCK_PATH"); env != nullptr) {
    std::stringstream list(env);
    for (std::string folder; std::getline(list, folder, ':');) {
      if (!folder.empty()) folders.emplace_back(folder);
    }
  }
  folders.emplace_back(PLANTSIM_MODULE_DIR);
  return folders;
}

namespace {

bool LooksLikePath(const std::string& text) {
  const std::filesystem::path path(text);
  return path.has_parent_path() || path.extension() == ModuleSuffix();
}

}  // namespace

std::shared_ptr<const BlockLibrary> BlockLibrary::Open(const std::string& pathOrName) {
  std::vector<std::filesystem::path> candidates;
  if (LooksLikePath(pathOrName)) {
    candidates.emplace_back(pathOrName);
  } else {
    for (const auto& folder : BlockSearchPath()) candidates.push_back(folder / (pathOrName + ModuleSuffix()));
  }

  std::string tried;
  for (const auto& candidate : candidates) {
    std::error_code ignored;
    if (!std::filesystem::exists(candidate, ignored)) {
      tried += "\n  " + candidate.string() + ": no such file";
      continue;
    }
    // RTLD_LOCAL keeps each module's internal names (every block has its own
    // mdlOutputs) apart; RTLD_NOW reports a missing symbol here, not mid-run.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      tried += "\n  " + candidate.string() + ": " + dlerror();
      continue;
    }
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "mexFunction"));
    if (entry == nullptr) {
      dlclose(handle);
      tried += "\n  " + candidate.string() + ": does not export mexFunction";
      continue;
    }
    return std::shared_ptr<const BlockLibrary>(new BlockLibrary(candidate, handle, entry));
  }
  throw HostError("cannot load block '" + pathOrName + "':" + tried);
}

BlockLibrary::BlockLibrary(std::filesystem::path path, void* handle, Entry entry)
    : path_(std::move(path)), name_(path_.stem().string()), handle_(handle), entry_(entry) {}

BlockLibrary::~BlockLibrary() { dlclose(handle_); }

void BlockLibrary::RegisterMethods(SimStruct* S) const {
  MxHandle address(mxCreateNumericArray_700(2, std::array<int, 2>{1, 1}.data(), mxUINT64_CLASS, mxREAL));
  if (!address) throw HostError("out of memory while loading block '" + name_ + "'");
  *static_cast<std::uint64_t*>(mxGetData(address.get())) = reinterpret_cast<std::uintptr_t>(S);
  const mxArray* arguments[1] = {address.get()};
  entry_(0, nullptr, 1, arguments);
  if (std::string error = TakeMexError(); !error.empty()) throw HostError(error);
  if (S->methods.mdlInitializeSizes == nullptr) {
    throw HostError("block '" + name_ + "' registered no mdlInitializeSizes");
  }
}

}  // namespace host
