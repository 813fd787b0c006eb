// The name a channel's pieces are filed under (its folder in the backup tree,
// and the channel in their log lines): the channel's name, made distinct
// where the recorder gives several channels one name.
#pragma once

#include <string>

#include "persistence/records.h"

namespace engine {

std::string ChannelFolder(const persistence::ServerInfo& info, int channel);

}  // namespace engine
