#include "storage/disk_release.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdint>

#include "platform/files.h"
#include "platform/paths.h"

namespace storage {
namespace {

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The file layer lists a link to a folder as a folder; following it would
// delete what lies outside the backup tree.
bool IsSymbolicLink(std::string_view path) {
  struct stat st;
  return lstat(platform::MapPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int Digits(std::string_view text) {
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

void ListSubdirectories(std::string_view folder, std::vector<std::string>& list) {
  list.clear();
  for (const platform::DirEntry& entry : platform::ListDirectory(folder)) {
    if (entry.isDirectory) list.push_back(std::string(folder) + "\\" + entry.name);
  }
}

int DeleteDirectoryTree(std::string_view path, const LogCallback& log) {
  if (IsSymbolicLink(path)) {
    if (platform::DeleteFile(path)) return 1;
    if (log) log("RemoveDirectory() Fail !");
    return 0;
  }
  for (const platform::DirEntry& entry : platform::ListDirectory(path)) {
    const std::string child = std::string(path) + "\\" + entry.name;
    if (entry.isDirectory) {
      if (!DeleteDirectoryTree(child, log) && log) log("DeleteDirectory() " + child + " Fail !");
    } else {
      platform::DeleteFile(child);
    }
  }
  if (platform::RemoveDirectory(path)) return 1;
  if (log) log("RemoveDirectory() Fail !");
  return 0;
}

std::optional<platform::CalendarTime> DayFolderMidnight(std::string_view path) {
  const auto slash = path.rfind('\\');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() != 8) return std::nullopt;
  for (char c : name) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  const int year = Digits(name.substr(0, 4));
  const int month = Digits(name.substr(4, 2));
  const int day = Digits(name.substr(6, 2));
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    return std::nullopt;
  }
  platform::SYSTEMTIME st{};
  st.wYear = static_cast<platform::WORD>(year);
  st.wMonth = static_cast<platform::WORD>(month);
  st.wDay = static_cast<platform::WORD>(day);
  const platform::CalendarTime midnight = platform::SystemTimeToTime(st);
  if (midnight == -1) return std::nullopt;
  return midnight;
}

int ChooseOldestDay(const std::vector<std::string>& dayPaths, platform::CalendarTime now) {
  std::int64_t best = -1;
  int chosen = -1;
  for (std::size_t i = 0; i < dayPaths.size(); ++i) {
    const auto midnight = DayFolderMidnight(dayPaths[i]);
    if (!midnight) continue;
    const std::int64_t hours = (*midnight - now) / 3600;
    if (hours < best) {
      best = hours;
      chosen = static_cast<int>(i);
    }
  }
  return chosen;
}

}  // namespace storage
