// Run-time library loading: LoadLibrary("<folder>\\Name.dll") loads
// "<folder>/libName.so"; symbols are looked up by their exact C names. A
// bare name ("Name.dll") loads "libName.so" through the system's library
// search, as dlopen does for a name without a slash. A load that fails says
// why on the debugger output.
#pragma once

#include <string>
#include <string_view>

namespace platform {

using HMODULE = void*;

HMODULE LoadLibrary(std::string_view windowsPath);
void* GetProcAddress(HMODULE module, const char* name);
void FreeLibrary(HMODULE module);

// Host path that LoadLibrary would open for a Windows-form name; for a bare
// name, the bare host file name that the library search looks for.
std::string LibraryHostPath(std::string_view windowsPath);

}  // namespace platform
