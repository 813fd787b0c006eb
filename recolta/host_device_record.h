// One recorder as the host hands it to the engine (CStowage::AddDevices):
// 6004 bytes, packed, little-endian. The host fills the first fields; the
// engine keeps the rest, and every byte travels along unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct HostDeviceRecord {
  char szName[80];  // the key everywhere
  char szAddress[40];
  char szUser[40];
  char szPassword[40];
  std::uint16_t wPort;
  std::uint16_t wDeviceType;  // 0 PC recorder, 1..4 other recorder types, 5 ONVIF
  std::uint16_t wUseDns;
  char szDnsAddress[40];
  std::uint16_t wDnsPort;
  std::uint8_t bPiecesAtOnce;  // pieces of a day downloaded at once, 1-8; 0: the default, 2
  std::uint8_t rest[5755];     // filled by the engine at login
};

#pragma pack(pop)

static_assert(sizeof(HostDeviceRecord) == 6004);
static_assert(offsetof(HostDeviceRecord, wPort) == 200);
static_assert(offsetof(HostDeviceRecord, wDnsPort) == 246);
static_assert(offsetof(HostDeviceRecord, bPiecesAtOnce) == 248);
