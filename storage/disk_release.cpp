/*
 * Finds day folders, picks the oldest and deletes a folder tree. The choice rests on the folder's
 * name, which DayFolderMidnight turns into a local midnight, and not on file times. Deletion opens
 * each folder relative to its opened parent, so the path text serves only to find the first parent
 * and to word the log.
 */
#include "storage/disk_release.h"

#include <cctype>
#include <cerrno>
#include <cstdint>

namespace storage {
namespace {

// Century years are leap years only when 400 divides them: 1900 is not one, 2000 is.
bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Expects digits only; the caller checks them first.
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

int DeleteDirectoryTree(platform::Directory& parent, std::string_view name,
                        const std::string& shownPath, const LogCallback& log) {
  platform::Directory folder;
  if (!folder.Open(parent, name)) {
    // The error is read at once, since the DeleteFile below may replace it.
    const int error = platform::GetLastError();
    // A link (or a file) where the folder was: it goes, what it points at
    // stays.
    if ((error == ELOOP || error == ENOTDIR) && parent.DeleteFile(name)) return 1;
    if (log) log("RemoveDirectory() Fail !");
    return 0;
  }
  for (const platform::DirEntry& entry : folder.List()) {
    const std::string child = shownPath + "\\" + entry.name;
    // A file that became a folder since the listing is deleted as one.
    if (!entry.isDirectory &&
        (folder.DeleteFile(entry.name) || platform::GetLastError() != EISDIR)) {
      continue;  // a file that cannot be deleted is not reported
    }
    // The inner call has already logged its own failure; this line adds which folder it was. The
    // loop goes on, so the siblings are still deleted.
    if (!DeleteDirectoryTree(folder, entry.name, child, log) && log) {
      log("DeleteDirectory() " + child + " Fail !");
    }
  }
  // This fails as long as any entry is left inside, so one stuck file keeps every folder above it.
  if (parent.RemoveDirectory(name)) return 1;
  if (log) log("RemoveDirectory() Fail !");
  return 0;
}

int DeleteDirectoryTree(std::string_view path, const LogCallback& log) {
  const auto slash = path.rfind('\\');
  platform::Directory parent;
  // A path without a backslash names no parent to open and is refused.
  if (slash == std::string_view::npos || !parent.Open(path.substr(0, slash))) {
    if (log) log("RemoveDirectory() Fail !");
    return 0;
  }
  return DeleteDirectoryTree(parent, path.substr(slash + 1), std::string(path), log);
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
  // The month is tested before DaysInMonth is called, because the order of the conditions keeps
  // its table index in range.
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
    // The division drops the fraction: 7199 seconds after midnight give -1, which does not
    // qualify, and 7200 give -2, which does.
    const std::int64_t hours = (*midnight - now) / 3600;
    // The strict comparison keeps the first of equal days, and with best starting at -1 it demands
    // at least two full hours.
    if (hours < best) {
      best = hours;
      chosen = static_cast<int>(i);
    }
  }
  return chosen;
}

}  // namespace storage
