// Parameters stored by another program while the engine runs (recolta-ctl
// params set): the tick reads the parameter table now and then and takes up
// the rows that changed since it last looked, as the system setup's Save
// does.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace engine {

using ParamTable = std::map<std::string, std::string>;

class ParamWatch {
 public:
  // What the engine has taken up; the next Changed compares with it.
  void SetSeen(ParamTable table) { seen_ = std::move(table); }
  // Keys whose text differs from the table last seen (a row that went reads
  // as empty), in key order; table becomes the one seen.
  std::vector<std::string> Changed(const ParamTable& table);

 private:
  ParamTable seen_;
};

}  // namespace engine
