// The platform's dynamic loader, as the block library uses it; one
// implementation per platform (module_loader_posix.cpp, module_loader_windows.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace host::module_loader {

// The folders where the build or installation this loader belongs to keeps its
// blocks, searched last for a block given by name. They are found from where
// the program or library holding the loader lies, never from a path fixed at
// build time, so a moved tree finds its own blocks: on Linux that file's own
// folder (the Python package keeps its blocks beside its module), then the lib
// folder beside it (bin/plantsim, octave/*.mex and the tests find ../lib); on
// Windows the lib folder beside the program's bin folder.
std::vector<std::filesystem::path> InstalledModuleFolders();

// Loads the file `module` (an absolute path) with every symbol resolved now
// and its internal names kept to itself. nullptr on failure, with `reason`
// set to the loader's message without the file name.
void* Open(const std::filesystem::path& module, std::string& reason);

// The address of the exported function `name`, or nullptr.
void* Find(void* handle, const char* name);

void Close(void* handle);

}  // namespace host::module_loader
