// The process's offsite copy, as the engine drives it: started with the
// engine when the configuration turns it on, told of every piece that takes
// its final name. Off, every call does nothing.
#pragma once

#include <functional>
#include <string>

#include "offsite/upload_worker.h"

namespace offsite {

// Reads the configuration from the database and, when on, starts the
// worker; false (logged) when it is on but cannot be used.
bool StartOffsiteCopy(const std::string& databasePath, const UploadTiming& timing = {});
void StopOffsiteCopy();
// A piece took its final name (Windows-form path).
void QueuePiece(const std::string& piecePath);
// For the disk release: whether a day ("yyyymmdd") has no piece waiting
// for its copy; empty when the copy is off.
std::function<bool(const std::string& day)> CopiedDayCheck();

}  // namespace offsite
