# Writes OUTPUT, a C++ source that holds every file of ASSETS (a list of
# paths) as bytes, for web/assets.h. Run at build time by web/CMakeLists.txt.
set(table "")
set(arrays "")
set(index 0)
foreach(path IN LISTS ASSETS)
  get_filename_component(name "${path}" NAME)
  get_filename_component(extension "${path}" LAST_EXT)
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".svg")
    set(type "image/svg+xml")
  else()
    message(FATAL_ERROR "no content type for ${name}")
  endif()
  file(READ "${path}" bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(APPEND arrays "const unsigned char kBytes${index}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${name}\", {\"${type}\", {reinterpret_cast<const char*>(kBytes${index}), sizeof kBytes${index} - 1}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by web/embed_assets.cmake from web/assets/.
#include <utility>

#include \"web/assets.h\"

namespace web {
namespace {
${arrays}
const std::pair<std::string_view, Asset> kAssets[] = {
${table}};
}  // namespace

std::optional<Asset> FindAsset(std::string_view name) {
  for (const auto& [assetName, asset] : kAssets)
    if (assetName == name) return asset;
  return std::nullopt;
}

}  // namespace web
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
