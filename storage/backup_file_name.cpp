/*
 * Turns calendar times and a record type into the texts that name day folders and backup files.
 * Both time texts pass through platform::TimeToSystemTime and have zero-padded fields, so for
 * four-digit years the order of the names is the order of the times.
 */
#include "storage/backup_file_name.h"

#include <cstdio>

namespace storage {
namespace {

std::string TimeText(platform::CalendarTime t) {
  const platform::SYSTEMTIME st = platform::TimeToSystemTime(t);
  char text[32];
  std::snprintf(text, sizeof(text), "%04u%02u%02u%02u%02u%02u", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  return text;
}

}  // namespace

std::string DayText(platform::CalendarTime t) {
  const platform::SYSTEMTIME st = platform::TimeToSystemTime(t);
  char text[16];
  std::snprintf(text, sizeof(text), "%04u%02u%02u", st.wYear, st.wMonth, st.wDay);
  return text;
}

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
    // Type 1 has no case of its own and gets its word here, together with unknown values.
    default:
      return "all";
  }
}

std::string BackupFileName(platform::CalendarTime start, platform::CalendarTime end, int recordType,
                           bool useWord) {
  std::string name = TimeText(start) + "-" + TimeText(end) + "-";
  // The explicit std::string gives both branches of the conditional the same type.
  name += useWord ? std::string(RecordTypeWord(recordType)) : std::to_string(recordType);
  name += ".mp4";
  return name;
}

}  // namespace storage
