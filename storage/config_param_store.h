// The drive table's parameters in the configuration database
// (systemparatable of AutoBackup.db).
#pragma once

#include <string>

#include "storage/param_store.h"

namespace storage {

class ConfigParamStore : public ParamStore {
 public:
  // databasePath: the UTF-8 host path of the database file.
  explicit ConfigParamStore(std::string databasePath) : databasePath_(std::move(databasePath)) {}

  int LoadParam(const std::string& key, std::string& value) override;
  int SaveParam(const std::string& key, const std::string& value) override;

 private:
  std::string databasePath_;
};

}  // namespace storage
