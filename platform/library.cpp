/*
 * Turns Windows library names into host paths and loads them with the dynamic linker. LoadLibrary
 * gets its path from LibraryHostPath, and the handle it returns serves GetProcAddress until
 * FreeLibrary gives it back.
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <strings.h>

#include "platform/debug_output.h"
#include "platform/paths.h"

namespace platform {

std::string LibraryHostPath(std::string_view windowsPath) {
  std::size_t slash = windowsPath.find_last_of("\\/");
  std::string_view name =
      slash == std::string_view::npos ? windowsPath : windowsPath.substr(slash + 1);
  // The length test keeps a name that is just ".dll" from becoming empty.
  if (name.size() > 4 && strncasecmp(name.data() + name.size() - 4, ".dll", 4) == 0) {
    name.remove_suffix(4);
  }
  std::string file(name);
  // "Name" becomes "libName.so", while "libz.so" stays as it is.
  if (file.size() < 3 || file.compare(file.size() - 3, 3, ".so") != 0) {
    file = "lib" + file + ".so";
  }
  if (slash == std::string_view::npos) return file;
  return MapPath(JoinPath(std::string(windowsPath.substr(0, slash)), file));
}

HMODULE LoadLibrary(std::string_view windowsPath) {
  std::string hostPath = LibraryHostPath(windowsPath);
  // RTLD_NOW makes an unresolved function fail here rather than at its first call.
  void* module = dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* error = dlerror();
    OutputDebugString("LoadLibrary " + hostPath + ": " + (error ? error : "failed") + "\n");
  }
  return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

void FreeLibrary(HMODULE module) {
  if (module != nullptr) dlclose(module);
}

}  // namespace platform
