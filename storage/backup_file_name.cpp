/*
 * Turns a start time, an end time and a record type into a backup file name, and reads such a name
 * back. Both directions go through local calendar time, to the second. Parsing cuts the fields out
 * by position, converts them and then builds the name again from the result, so a name is accepted
 * only when its own values produce exactly the same text.
 */
#include "storage/backup_file_name.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace storage {
namespace {

std::string TimeText(platform::CalendarTime t) {
  const platform::SYSTEMTIME st = platform::TimeToSystemTime(t);
  char text[32];
  std::snprintf(text, sizeof(text), "%04u%02u%02u%02u%02u%02u", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  return text;
}

// "%Y%m%d%H%M%S" at text; -1 when it is not a time.
platform::CalendarTime TimeOfText(const std::string& text) {
  // The length and the digits are checked before any field is cut out, because std::atoi reports
  // no error and would take a sign or a blank without complaint.
  if (text.size() != 14) return -1;
  for (const char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  auto field = [&](std::size_t at, std::size_t length) {
    return static_cast<platform::WORD>(std::atoi(text.substr(at, length).c_str()));
  };
  platform::SYSTEMTIME st{};
  st.wYear = field(0, 4);
  st.wMonth = field(4, 2);
  st.wDay = field(6, 2);
  st.wHour = field(8, 2);
  st.wMinute = field(10, 2);
  st.wSecond = field(12, 2);
  return platform::SystemTimeToTime(st);
}

}  // namespace

std::string DayText(platform::CalendarTime t) {
  const platform::SYSTEMTIME st = platform::TimeToSystemTime(t);
  char text[16];
  std::snprintf(text, sizeof(text), "%04u%02u%02u", st.wYear, st.wMonth, st.wDay);
  return text;
}

// 1 has no case of its own: it gets "all" through the default, like an unknown value.
const char* RecordTypeWord(int recordType) {
  switch (recordType) {
    case 0:
      return "No Record";
    case 2:
      return "motion";
    case 3:
      return "sensor";
    case 4:
      return "a|m";
    case 5:
      return "manual";
    default:
      return "all";
  }
}

std::string BackupFileName(platform::CalendarTime start, platform::CalendarTime end, int recordType,
                           bool useWord) {
  std::string name = TimeText(start) + "-" + TimeText(end) + "-";
  name += useWord ? std::string(RecordTypeWord(recordType)) : std::to_string(recordType);
  name += ".mp4";
  return name;
}

std::optional<BackupFileTimes> ParseBackupFileName(const std::string& name) {
  // "<14 digits>-<14 digits>-<digits>.mp4"
  if (name.size() < 35 || name[14] != '-' || name[29] != '-') return std::nullopt;
  // 34 is the fixed part: two times of 14 digits, two dashes and the four characters of ".mp4". A
  // name of 35 characters thus leaves one digit for the type. The suffix itself is checked only by
  // the comparison at the end.
  const std::string type = name.substr(30, name.size() - 34);
  // At most nine digits, so that std::atoi stays within a 32-bit int.
  if (type.empty() || type.size() > 9) return std::nullopt;
  for (const char c : type)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  BackupFileTimes times;
  times.start = TimeOfText(name.substr(0, 14));
  times.end = TimeOfText(name.substr(15, 14));
  times.recordType = std::atoi(type.c_str());
  // Whatever does not come back the same (31 February, "02" as the type, a
  // time the clock skipped) is no name the engine gave.
  if (times.start == -1 || times.end == -1 ||
      BackupFileName(times.start, times.end, times.recordType, false) != name) {
    return std::nullopt;
  }
  return times;
}

}  // namespace storage
