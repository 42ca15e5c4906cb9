// The platform's dynamic loader, as the block library uses it; one
// implementation per platform (module_loader_posix.cpp, module_loader_windows.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace host::module_loader {

// The build's own module folder, where a block given by name is looked for
// last: the folder the build wrote its modules to, on Windows the lib folder
// beside the program's own bin folder (wherever the build tree is moved).
std::filesystem::path BuiltModuleFolder();

// Loads the file `module` (an absolute path) with every symbol resolved now
// and its internal names kept to itself. nullptr on failure, with `reason`
// set to the loader's message without the file name.
void* Open(const std::filesystem::path& module, std::string& reason);

// The address of the exported function `name`, or nullptr.
void* Find(void* handle, const char* name);

void Close(void* handle);

}  // namespace host::module_loader
