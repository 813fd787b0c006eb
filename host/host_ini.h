// Host.ini in the host's folder: the recorders the host knows, one section
// per recorder:
//
//   [Gate]
//   Name=Gate recorder        ; optional, the section name otherwise
//   Address=192.168.1.20
//   Port=37777
//   User=admin
//   Password=secret
//   DeviceType=0              ; 0 PC recorder, 1..4 other recorder types, 5 ONVIF
//   UseDns=0
//   DnsAddress=
//   DnsPort=0
#pragma once

#include <string>
#include <vector>

#include "recolta/host_device_record.h"

namespace host {

// Records in section order; texts cut to their fields. A section without an
// address is skipped and named in *skipped.
std::vector<HostDeviceRecord> ReadHostIni(const std::string& windowsPath,
                                          std::vector<std::string>* skipped);

// The record's name, up to its first NUL.
std::string RecordName(const HostDeviceRecord& record);

// True when the file can be read by users other than its owner.
bool ReadableByOthers(const std::string& windowsPath);

}  // namespace host
