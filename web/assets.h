// The console's page, script and style, built into the program from web/assets/
// so that nothing is read from disk or fetched at run time.
#pragma once

#include <optional>
#include <string_view>

namespace web {

struct Asset {
  std::string_view contentType;
  std::string_view body;
};

// The asset of that exact file name ("index.html", "console.js", ...).
std::optional<Asset> FindAsset(std::string_view name);

}  // namespace web
