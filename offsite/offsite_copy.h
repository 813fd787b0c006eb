// The process's offsite copy, as the engine drives it: started with the
// engine, told of every piece that takes its final name, following the
// stored configuration while it runs. Off, every call does nothing.
#pragma once

#include <functional>
#include <string>

#include "offsite/upload_worker.h"

namespace offsite {

// Starts the worker on the configuration in the database; false (logged)
// when it is on but cannot be used (the worker then waits for a change).
bool StartOffsiteCopy(const std::string& databasePath, const UploadTiming& timing = {});
void StopOffsiteCopy();
// A piece took its final name (Windows-form path).
void QueuePiece(const std::string& piecePath);
// For the disk release: whether a day ("yyyymmdd") has no piece waiting
// for its copy (every day while the copy is off); empty before the start.
std::function<bool(const std::string& day)> CopiedDayCheck();

}  // namespace offsite
