// Run-time library loading: LoadLibrary("<folder>\\Name.dll") loads
// "<folder>/libName.so"; symbols are looked up by their exact C names. A
// bare name is looked for in the program folder. A load that fails says why
// on the debugger output.
#pragma once

#include <string>
#include <string_view>

namespace platform {

using HMODULE = void*;

HMODULE LoadLibrary(std::string_view windowsPath);
void* GetProcAddress(HMODULE module, const char* name);
void FreeLibrary(HMODULE module);

// Host path that LoadLibrary would open for a Windows-form name.
std::string LibraryHostPath(std::string_view windowsPath);

}  // namespace platform
