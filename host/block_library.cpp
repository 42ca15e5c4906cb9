// Module loading from a path or by block name; the platform's loader is in module_loader_*.cpp.
#include "host/block_library.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>

#include "host/host_error.h"
#include "host/mex_messages.h"
#include "host/module_loader.h"
#include "host/mx_handle.h"

namespace host {

namespace {

// The folder as the file system sees it (links resolved as far as it exists,
// no trailing separator), so that two spellings of one folder are tried once.
std::filesystem::path Identity(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
  // When resolution fails, the unresolved spelling still serves as the key, so the folder stays in
  // the search.
  if (error) resolved = folder;
  resolved = resolved.lexically_normal();
  // A path ending in a separator has an empty last component: "/opt/blocks/" gives "/opt/blocks"
  // here, and thus matches the spelling without the separator. The root "/" is its own parent and
  // stays as it is.
  return resolved.has_filename() ? resolved : resolved.parent_path();
}

// `seen` holds the resolved identities used for comparison, while `folders` keeps the spelling
// given by the caller. Insertion order is search order, so a repeated folder keeps its earliest
// position.
void AppendOnce(std::vector<std::filesystem::path>& folders, std::vector<std::filesystem::path>& seen,
                const std::filesystem::path& folder) {
  std::filesystem::path identity = Identity(folder);
  if (std::find(seen.begin(), seen.end(), identity) != seen.end()) return;
  seen.push_back(std::move(identity));
  folders.push_back(folder);
}

bool IsBlockName(const std::string& name) {
  const std::string_view suffix = ModuleSuffix();
  // The explicit length 3 makes the NUL part of the searched set; without it the view would end
  // before that character. With the suffix ".so", "motor.v2" passes and "motor.so" is refused.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos &&
         !(name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
}

// The message on one line, control characters shown as \xNN: file and block
// names may hold any byte but '/' (a NUL would even end the message's C string).
HostError LoadError(const std::string& message) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : message) {
    // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20, so UTF-8
    // names would be escaped. A newline (0x0A) becomes \x0a.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    } else {
      shown += c;
    }
  }
  return HostError(shown);
}

// The start gate of a loaded module, shared by every BlockLibrary of its
// handle (the loader hands out one handle per file, counting its opens).
std::shared_ptr<StartGate> StartGateOf(void* handle) {
  static std::mutex guard;
  // Weak pointers let a gate die with its last holder. An expired entry is refilled below, so a
  // handle value that comes round again gets a fresh gate.
  static std::map<void*, std::weak_ptr<StartGate>> gates;
  const std::lock_guard held(guard);
  std::weak_ptr<StartGate>& slot = gates[handle];
  std::shared_ptr<StartGate> gate = slot.lock();
  if (!gate) {
    gate = std::make_shared<StartGate>();
    slot = gate;
  }
  return gate;
}

}  // namespace

// The gate keeps the caller's address, so the caller must stay in place until Leave. Both calls
// block while a start runs, which keeps the list stable during its scan.
void StartGate::Join(Caller& caller) {
  const std::lock_guard held(mutex_);
  callers_.push_back(&caller);
}

void StartGate::Leave(Caller& caller) {
  const std::lock_guard held(mutex_);
  std::erase(callers_, &caller);
}

// The flag is raised before the other callers are scanned; in the reverse order a call could slip
// in between unseen. `start` runs with the mutex held, which is not recursive, so it must not
// enter, join or leave this gate.
void StartGate::Start(const Caller& self, const std::function<void()>& start) {
  const std::lock_guard held(mutex_);
  starting_.store(true);
  for (const Caller* caller : callers_) {
    while (caller != &self && caller->inCall.load()) std::this_thread::yield();
  }
  start();
  // The release store makes what the start wrote visible to a call that then reads the flag as
  // false.
  starting_.store(false, std::memory_order_release);
}

void StartGate::WaitForStart(Caller& caller) {
  do {
    // The caller withdraws its own mark before blocking. Otherwise the starter would spin on that
    // mark while holding the mutex this caller waits for, and neither would proceed.
    Exit(caller);
    { const std::lock_guard waited(mutex_); }  // the start holds it until it is done
    // Another start may have begun since the mutex was released, so the mark is set again and the
    // flag tested again, in the same order as in Enter.
    caller.inCall.store(true);
  } while (starting_.load());
}

std::vector<std::filesystem::path> BlockSearchPath() {
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> seen;
  if (const char* env = std::getenv("PLANTSIM_BLOCK_PATH"); env != nullptr) {
    std::stringstream list(env);
    for (std::string entry; std::getline(list, entry, BlockPathSeparator());) {
      const std::filesystem::path folder(entry);
      // An empty path is not absolute either, so this one test drops both kinds of skipped entry.
      if (folder.is_absolute()) AppendOnce(folders, seen, folder);
    }
  }
  for (const std::filesystem::path& folder : module_loader::InstalledModuleFolders()) {
    AppendOnce(folders, seen, folder);
  }
  return folders;
}

std::shared_ptr<const BlockLibrary> BlockLibrary::OpenPath(const std::filesystem::path& module) {
  std::error_code error;
  // Absolute, so that the loader never searches the system's library folders for a bare file name.
  const std::filesystem::path file = module.empty() ? module : std::filesystem::absolute(module, error);
  if (module.empty() || error) throw LoadError("cannot load block '" + module.string() + "': not a file path");
  return Load(module.string(), {&file, 1});
}

std::shared_ptr<const BlockLibrary> BlockLibrary::OpenByName(const std::string& name,
                                                             std::span<const std::filesystem::path> extraFolders) {
  if (!IsBlockName(name)) {
    throw LoadError("'" + name + "' is not a block name (a plain name without a folder or the suffix " +
                    ModuleSuffix() + ")");
  }
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> seen;
  for (const std::filesystem::path& folder : extraFolders) {
    std::error_code error;
    // Relative folders from the caller are resolved against the working directory, unlike relative
    // entries of the environment variable, which are dropped.
    const std::filesystem::path absolute = folder.empty() ? folder : std::filesystem::absolute(folder, error);
    if (!absolute.empty() && !error) AppendOnce(folders, seen, absolute);
  }
  for (const std::filesystem::path& folder : BlockSearchPath()) AppendOnce(folders, seen, folder);

  std::vector<std::filesystem::path> candidates;
  for (const std::filesystem::path& folder : folders) candidates.push_back(folder / (name + ModuleSuffix()));
  return Load(name, candidates);
}

std::shared_ptr<const BlockLibrary> BlockLibrary::Load(const std::string& what,
                                                       std::span<const std::filesystem::path> candidates) {
  std::string tried;
  for (const std::filesystem::path& candidate : candidates) {
    // Each failing branch below closes the bracket opened here, giving for example "/a/m.so (no
    // such file); /b/m.so (does not export mexFunction)". A failure moves on to the next candidate
    // rather than ending the search.
    tried += (tried.empty() ? "" : "; ") + candidate.string() + " (";
    std::error_code ignored;
    if (!std::filesystem::exists(candidate, ignored)) {
      tried += "no such file)";
      continue;
    }
    std::string reason;
    void* handle = module_loader::Open(candidate, reason);
    if (handle == nullptr) {
      tried += reason + ")";
      continue;
    }
    auto entry = reinterpret_cast<Entry>(module_loader::Find(handle, "mexFunction"));
    if (entry == nullptr) {
      module_loader::Close(handle);
      tried += "does not export mexFunction)";
      continue;
    }
    // From here the library object owns the handle and closes it in its destructor.
    return std::shared_ptr<const BlockLibrary>(new BlockLibrary(candidate, handle, entry));
  }
  throw LoadError("cannot load block '" + what + "': tried " + tried);
}

BlockLibrary::BlockLibrary(std::filesystem::path path, void* handle, Entry entry)
    : path_(std::move(path)),
      name_(path_.stem().string()),
      handle_(handle),
      entry_(entry),
      startGate_(StartGateOf(handle)) {}

// Registered method pointers lead into the module, so whoever calls them must hold the library
// until the last call, as BlockInstance does with its shared pointer.
BlockLibrary::~BlockLibrary() { module_loader::Close(handle_); }

void BlockLibrary::RegisterMethods(SimStruct* S) const {
  // The record's address travels to the module as the value of a 1-by-1 uint64 array, the single
  // input argument of mexFunction.
  MxHandle address(mxCreateNumericArray_700(2, std::array<int, 2>{1, 1}.data(), mxUINT64_CLASS, mxREAL));
  if (!address) throw HostError("out of memory while loading block '" + name_ + "'");
  *static_cast<std::uint64_t*>(mxGetData(address.get())) = reinterpret_cast<std::uintptr_t>(S);
  const mxArray* arguments[1] = {address.get()};
  entry_(0, nullptr, 1, arguments);
  // The entry returns nothing, so a refusal is picked up here as a message, before the method
  // table is judged.
  if (std::string error = TakeMexError(); !error.empty()) throw HostError(error);
  if (S->methods.mdlInitializeSizes == nullptr) {
    throw HostError("block '" + name_ + "' registered no mdlInitializeSizes");
  }
}

}  // namespace host
