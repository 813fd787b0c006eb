/*
 * Passes each load and save on to the persistence functions with the database path held by the
 * object, and returns their result unchanged.
 */
#include "storage/config_param_store.h"

#include "persistence/config_store.h"

namespace storage {

int ConfigParamStore::LoadParam(const std::string& key, std::string& value) {
  return persistence::LoadParam(databasePath_, key, &value);
}

int ConfigParamStore::SaveParam(const std::string& key, const std::string& value) {
  return persistence::SaveParam(databasePath_, key, value);
}

}  // namespace storage
