// The fixed-size little-endian records that are stored and exchanged whole:
// the server description, the weekly plan and the resume point. Bytes
// without a stated meaning travel along unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

namespace persistence {

using platform::SYSTEMTIME;

#pragma pack(push, 1)

// One recorder, in the layout the host hands over. 6004 bytes.
struct ServerInfo {
  char szName[80];  // the key everywhere
  char szAddress[40];
  char szUser[40];
  char szPassword[40];
  std::uint16_t wPort;
  std::uint16_t wDeviceType;  // DeviceType
  std::uint16_t wUseDns;      // choice index of the server dialog
  char szDnsAddress[40];
  std::uint16_t wDnsPort;
  // Pieces of a day downloaded at the same time, each on its own playback;
  // 0 (a record of a host or a database that does not set it): the default.
  std::uint8_t bPiecesAtOnce;
  std::uint8_t reserved[609];
  // Device-information block, filled by the device library at login.
  std::uint16_t wChannelCount;
  char szChannelName[64][32];
  std::uint16_t wCount2;
  std::uint8_t block2[1024];
  std::uint16_t wCount3;
  std::uint8_t block3[2068];
};

constexpr int kDefaultPiecesAtOnce = 2;
// A recorder serves at most this many playbacks on one connection.
constexpr int kMaxPiecesAtOnce = 8;
// A record's bPiecesAtOnce as it counts: the default for 0 or a value out
// of range.
inline int PiecesAtOnceOf(std::uint8_t stored) {
  const int pieces = stored;
  return pieces >= 1 && pieces <= kMaxPiecesAtOnce ? pieces : kDefaultPiecesAtOnce;
}

constexpr int kMaxChannels = 64;
constexpr int kChannelNameSize = 32;

// Channel row: 4 opaque bytes, then cell (day, hour) at 4 + 24 * day + hour.
struct PlanChannelRow {
  std::uint8_t opaque[4];
  std::uint8_t cells[7 * 24];
};

// The weekly plan of one server. 11048 bytes.
struct BackupPlan {
  PlanChannelRow rows[64];
  std::uint8_t channelCount;  // as reported at the last login
  std::uint8_t unused1;
  SYSTEMTIME startDate;  // all zero = not set
  SYSTEMTIME endDate;    // all zero = not set
  std::uint8_t unused2[2];
  std::uint32_t endWay;  // 0 continuous, 1 date range
};

// The resume point of one server. 76 bytes.
struct BackupProgress {
  char szServerName[48];
  std::uint32_t channelCount;
  SYSTEMTIME day;  // all zero = no progress
  std::uint32_t channel;
  std::uint32_t done;  // 1 finished, 0 started
};

#pragma pack(pop)

static_assert(sizeof(ServerInfo) == 6004);
static_assert(offsetof(ServerInfo, szAddress) == 80);
static_assert(offsetof(ServerInfo, szUser) == 120);
static_assert(offsetof(ServerInfo, szPassword) == 160);
static_assert(offsetof(ServerInfo, wPort) == 200);
static_assert(offsetof(ServerInfo, wDeviceType) == 202);
static_assert(offsetof(ServerInfo, wUseDns) == 204);
static_assert(offsetof(ServerInfo, szDnsAddress) == 206);
static_assert(offsetof(ServerInfo, wDnsPort) == 246);
static_assert(offsetof(ServerInfo, bPiecesAtOnce) == 248);
static_assert(offsetof(ServerInfo, reserved) == 249);
static_assert(offsetof(ServerInfo, wChannelCount) == 858);
static_assert(offsetof(ServerInfo, szChannelName) == 860);
static_assert(offsetof(ServerInfo, wCount2) == 2908);
static_assert(offsetof(ServerInfo, block2) == 2910);
static_assert(offsetof(ServerInfo, wCount3) == 3934);
static_assert(offsetof(ServerInfo, block3) == 3936);

static_assert(sizeof(PlanChannelRow) == 172);
static_assert(sizeof(BackupPlan) == 11048);
static_assert(offsetof(BackupPlan, channelCount) == 11008);
static_assert(offsetof(BackupPlan, startDate) == 11010);
static_assert(offsetof(BackupPlan, endDate) == 11026);
static_assert(offsetof(BackupPlan, endWay) == 11044);

static_assert(sizeof(BackupProgress) == 76);
static_assert(offsetof(BackupProgress, channelCount) == 48);
static_assert(offsetof(BackupProgress, day) == 52);
static_assert(offsetof(BackupProgress, channel) == 68);
static_assert(offsetof(BackupProgress, done) == 72);

// Device types of the recorders.
enum DeviceType : std::uint16_t {
  PCDVR_DEVICE = 0,
  HIK_DEVICE = 1,
  QX5000_DEVICE = 2,
  DX_DEVICE = 3,
  DH_DEVICE = 4,
  ONVIF_DEVICE = 5,
};

// Every device type the engine knows; a new type is added here too, and
// whatever checks a stored or configured type asks IsKnownDeviceType.
constexpr DeviceType kDeviceTypes[] = {PCDVR_DEVICE, HIK_DEVICE, QX5000_DEVICE,
                                       DX_DEVICE,    DH_DEVICE,  ONVIF_DEVICE};

constexpr bool IsKnownDeviceType(unsigned value) {
  for (DeviceType type : kDeviceTypes)
    if (type == value) return true;
  return false;
}

}  // namespace persistence
