/*
 * Compares a table of texts with the one seen before and then keeps the new one.
 */
#include "engine/param_watch.h"

namespace engine {

std::vector<std::string> ParamWatch::Changed(const ParamTable& table) {
  std::vector<std::string> keys;
  auto textOf = [](const ParamTable& from, const std::string& key) {
    auto row = from.find(key);
    return row == from.end() ? std::string() : row->second;
  };
  // Joins the keys of both tables, so removed rows are compared too.
  ParamTable all = seen_;
  all.insert(table.begin(), table.end());
  for (const auto& [key, unused] : all) {
    if (textOf(seen_, key) != textOf(table, key)) keys.push_back(key);
  }
  seen_ = table;
  return keys;
}

}  // namespace engine
