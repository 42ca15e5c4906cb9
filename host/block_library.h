// Loads a block module by path or by block name and calls its mexFunction.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/mex.h"
#include "frame/simstruc.h"

namespace host {

class BlockLibrary {
 public:
  // `pathOrName` is a module's path (anything with a directory part or the
  // module suffix) or a block name, looked up in BlockSearchPath(). Throws
  // HostError naming what was tried when nothing loads.
  static std::shared_ptr<const BlockLibrary> Open(const std::string& pathOrName);

  ~BlockLibrary();
  BlockLibrary(const BlockLibrary&) = delete;
  BlockLibrary& operator=(const BlockLibrary&) = delete;

  // The block's name: the module's file name without its suffix.
  const std::string& name() const { return name_; }
  const std::filesystem::path& path() const { return path_; }

  // Has the module register its methods in `S`; throws HostError with the
  // module's message when it refuses.
  void RegisterMethods(SimStruct* S) const;

 private:
  using Entry = void (*)(int, mxArray*[], int, const mxArray*[]);
  BlockLibrary(std::filesystem::path path, void* handle, Entry entry);

  std::filesystem::path path_;
  std::string name_;
  void* handle_;
  Entry entry_;
};

// Folders searched for a block given by name: those of PLANTSIM_BLOCK_PATH
// (separated by ':'), then the build's own module folder.
std::vector<std::filesystem::path> BlockSearchPath();

// The file suffix of a block module on this platform (".so").
const char* ModuleSuffix();

}  // namespace host
