// Loads a block module, from a path or by block name from the trusted block folders, and calls its mexFunction.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "frame/mex.h"
#include "frame/simstruc.h"

namespace host {

// Keeps each start of a module's instances apart from every call into its
// other instances. mdlStart rewrites the module's library-wide values (the
// non-finite constants), which the other methods read (the twin rotor's
// outputs copy its NaN), so on several threads a start waits until no call
// into another instance is under way, and new calls wait while it runs. A
// call costs one store to the instance's own line and one load of a flag
// that only starts write.
class StartGate {
 public:
  // One per instance: whether a call into it is under way.
  struct alignas(64) Caller {
    std::atomic<bool> inCall{false};
  };

  void Join(Caller& caller);
  void Leave(Caller& caller);

  void Enter(Caller& caller) {
    // Sequentially consistent, as the starter's flag and its reads of ours:
    // either it sees this call, or this call sees its start.
    caller.inCall.store(true);
    if (starting_.load()) [[unlikely]]
      WaitForStart(caller);
  }
  static void Exit(Caller& caller) { caller.inCall.store(false, std::memory_order_release); }

  // Runs `start` for `self` while no call into another instance is under way.
  void Start(const Caller& self, const std::function<void()>& start);

 private:
  void WaitForStart(Caller& caller);

  std::mutex mutex_;  // held by a start; guards callers_
  std::atomic<bool> starting_{false};
  std::vector<Caller*> callers_;
};

// Loading a module runs its code, so a path and a name are two separate entry
// points: a path loads exactly that file, a name is looked up only in folders
// that the caller or the installation trusts, never in the working directory.
class BlockLibrary {
 public:
  // Loads exactly the file `module` (a relative path from the working
  // directory). Throws HostError naming the file and why it did not load.
  static std::shared_ptr<const BlockLibrary> OpenPath(const std::filesystem::path& module);

  // Loads `name` + ModuleSuffix() from the first of `extraFolders`, then of
  // BlockSearchPath(), that holds it; each folder is tried once. Throws
  // HostError when `name` is not a plain block name, or naming every place
  // tried and why when nothing loads.
  static std::shared_ptr<const BlockLibrary> OpenByName(const std::string& name,
                                                        std::span<const std::filesystem::path> extraFolders = {});

  ~BlockLibrary();
  BlockLibrary(const BlockLibrary&) = delete;
  BlockLibrary& operator=(const BlockLibrary&) = delete;

  // The block's name: the module's file name without its suffix.
  const std::string& name() const { return name_; }
  // The absolute path of the loaded file.
  const std::filesystem::path& path() const { return path_; }

  // Has the module register its methods in `S`; throws HostError with the
  // module's message when it refuses.
  void RegisterMethods(SimStruct* S) const;

  // The gate of the loaded module, shared by every BlockLibrary that holds
  // it (the loader hands out one handle per file).
  const std::shared_ptr<StartGate>& startGate() const { return startGate_; }

 private:
  using Entry = void (*)(int, mxArray*[], int, const mxArray*[]);
  BlockLibrary(std::filesystem::path path, void* handle, Entry entry);
  // The first candidate that loads; otherwise HostError naming `what` and each candidate with its reason.
  static std::shared_ptr<const BlockLibrary> Load(const std::string& what,
                                                  std::span<const std::filesystem::path> candidates);

  std::filesystem::path path_;
  std::string name_;
  void* handle_;
  Entry entry_;
  std::shared_ptr<StartGate> startGate_;
};

// The trusted folders for a block given by name: the absolute entries of
// PLANTSIM_BLOCK_PATH (separated by BlockPathSeparator(); empty and relative
// entries are skipped), then the folders of the build or installation this
// host belongs to, found from where it lies (module_loader.h); a folder named
// twice is kept once.
std::vector<std::filesystem::path> BlockSearchPath();

// The file suffix of a block module on this platform (".so", ".dll").
const char* ModuleSuffix();

// What separates the folders of PLANTSIM_BLOCK_PATH on this platform (':', ';').
char BlockPathSeparator();

}  // namespace host
