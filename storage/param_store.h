// The parameter rows (key -> text) that the drive table is kept in.
#pragma once

#include <string>

namespace storage {

class ParamStore {
 public:
  virtual ~ParamStore() = default;
  // 1 when the parameter table exists (value is then the stored text, or
  // empty when the key has no row), else 0.
  virtual int LoadParam(const std::string& key, std::string& value) = 0;
  // 1 when written, else 0.
  virtual int SaveParam(const std::string& key, const std::string& value) = 0;
};

}  // namespace storage
