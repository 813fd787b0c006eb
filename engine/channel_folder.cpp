/*
 * Picks a channel's folder name: empty for an index out of range, the name as stored for a slot
 * past the recorder's channel count, otherwise one made distinct among the counted channels.
 */
#include "engine/channel_folder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/directory_name.h"

namespace engine {

std::string ChannelFolder(const persistence::ServerInfo& info, int channel) {
  if (channel < 0 || channel >= persistence::kMaxChannels) return std::string();
  const int count = std::min<int>(info.wChannelCount, persistence::kMaxChannels);
  if (channel >= count) {
    return std::string(info.szChannelName[channel],
                       strnlen(info.szChannelName[channel], persistence::kChannelNameSize));
  }
  // Names go in together, in channel order, because the result is indexed by channel.
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int ch = 0; ch < count; ++ch) {
    // What follows a NUL is not part of the name.
    names.emplace_back(info.szChannelName[ch],
                       strnlen(info.szChannelName[ch], persistence::kChannelNameSize));
  }
  return storage::ChannelFolderNames(names)[channel];
}

}  // namespace engine
