#include "host/host_ini.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/ini_file.h"
#include "platform/paths.h"

namespace host {
namespace {

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

std::vector<HostDeviceRecord> ReadHostIni(const std::string& windowsPath,
                                          std::vector<std::string>* skipped) {
  std::vector<HostDeviceRecord> records;
  for (const std::string& section : platform::ReadProfileSectionNames(windowsPath)) {
    auto text = [&](const char* key, const char* fallback = "") {
      return platform::ReadProfileString(section, key, fallback, windowsPath);
    };
    auto number = [&](const char* key) {
      return platform::GetPrivateProfileInt(section, key, 0, windowsPath);
    };
    if (text("Address").empty()) {
      if (skipped) skipped->push_back(section);
      continue;
    }
    HostDeviceRecord record{};
    CopyText(record.szName, text("Name", section.c_str()));
    CopyText(record.szAddress, text("Address"));
    CopyText(record.szUser, text("User"));
    CopyText(record.szPassword, text("Password"));
    record.wPort = static_cast<std::uint16_t>(number("Port"));
    record.wDeviceType = static_cast<std::uint16_t>(number("DeviceType"));
    record.wUseDns = static_cast<std::uint16_t>(number("UseDns"));
    CopyText(record.szDnsAddress, text("DnsAddress"));
    record.wDnsPort = static_cast<std::uint16_t>(number("DnsPort"));
    records.push_back(record);
  }
  return records;
}

bool ReadableByOthers(const std::string& windowsPath) {
  struct stat st {};
  if (stat(platform::MapPath(windowsPath).c_str(), &st) != 0) return false;
  return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

std::string RecordName(const HostDeviceRecord& record) {
  return std::string(record.szName, strnlen(record.szName, sizeof record.szName));
}

}  // namespace host
