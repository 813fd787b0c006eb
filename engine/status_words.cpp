/*
 * Turns the board's codes into sentences. ErrorSentence tries whole codes first, then the login
 * prefix, then one fixed phrase; StateSentence chooses by login, running pass and last error, and
 * builds on ErrorSentence.
 */
#include "engine/status_words.h"

#include <utility>

namespace engine {

std::string ErrorSentence(const std::string& lastError) {
  static const std::pair<const char*, const char*> kCodes[] = {
      {"ERROR_DISK",
       "the backup stopped: no enabled drive has 4 GiB free, or the backup folder cannot be "
       "written (free space, or enable another drive)"},
      {"ERROR_DISK_BEEP",
       "the backup stopped and the alarm sounded: no enabled drive has room, and the disk-full "
       "setting says stop (free space, or set DiskFull 0 to delete the oldest day)"},
      {"SERVER_DISCONNECT",
       "the connection to the recorder was lost; the engine logs in again by itself"},
      {"FILE_DWONLOAD_TIMEOUT",
       "a recording stopped coming from the recorder; it is fetched again in the next pass"},
      {"FILE_DWONLOAD_ERROR",
       "the recorder refused to play a recording; it is fetched again in the next pass"},
      {"ERROR_OTHERS", "the backup pass stopped; recolta-ctl log tells why"},
  };
  for (const auto& [code, sentence] : kCodes) {
    if (lastError == code) return sentence;
  }
  // rfind from position 0 can match only at the start, so this is a prefix test.
  if (lastError.rfind("login failed", 0) == 0) {
    const std::string reason =
        lastError.size() > 14 ? lastError.substr(14) : std::string("the recorder gives no reason");
    return "cannot log in to the recorder: " + reason;
  }
  if (lastError == "connection to the recorder lost")
    return "the connection to the recorder was lost; the engine logs in again by itself";
  // Other text passes unchanged, such as "download of b.mp4 failed". Empty stays empty, which
  // StateSentence relies on.
  return lastError;
}

std::string StateSentence(const ServerStatus& s) {
  // Tested first, so a lost login shows even while backingUp is still set.
  if (!s.loggedIn) {
    const std::string why = ErrorSentence(s.lastError);
    return why.empty() ? "not logged in yet" : "not logged in: " + why;
  }
  if (s.backingUp) {
    std::string text = "backing up " + s.day;
    // Channel 0 means none, so only the day is named then.
    if (s.channel > 0)
      text += ", channel " + std::to_string(s.channel) +
              (s.channelName.empty() ? "" : " (" + s.channelName + ")");
    return text;
  }
  if (!s.lastError.empty()) return "logged in; the last pass ended: " + ErrorSentence(s.lastError);
  return "logged in, waiting for the next day the plan backs up";
}

}  // namespace engine
