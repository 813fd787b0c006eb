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

// Records in section order. A section that cannot become a record (no
// address, a port that is not 0-65535, an unknown device type, a text
// longer than its field, a repeated section or recorder name) is left out,
// and each such problem, and a file that cannot be read at all, is one line
// in *problems naming the file, the section and what was done. A missing
// file gives no records and no problem.
std::vector<HostDeviceRecord> ReadHostIni(const std::string& windowsPath,
                                          std::vector<std::string>* problems);

// The record's name, up to its first NUL.
std::string RecordName(const HostDeviceRecord& record);

// True when the file can be read by users other than its owner.
bool ReadableByOthers(const std::string& windowsPath);

}  // namespace host
