/*
 * Maps a worker state or channel result to its enumerator's exact spelling, as a string literal
 * the caller must not free.
 */
#include "engine/engine_messages.h"

namespace engine {

const char* WorkerStateName(int state) {
  switch (state) {
    case THREAD_RUN:
      return "THREAD_RUN";
    case THREAD_NORMAL_EXIT:
      return "THREAD_NORMAL_EXIT";
    case ERROR_NO:
      return "ERROR_NO";
    case ERROR_DISK:
      return "ERROR_DISK";
    case ERROR_DISK_BEEP:
      return "ERROR_DISK_BEEP";
    case FILE_DWONLOAD_TIMEOUT:
      return "FILE_DWONLOAD_TIMEOUT";
    case FILE_DWONLOAD_ERROR:
      return "FILE_DWONLOAD_ERROR";
    case ERROR_OTHERS:
      return "ERROR_OTHERS";
    case SERVER_DISCONNECT:
      return "SERVER_DISCONNECT";
    // A WorkerState added without its own case lands here, as does 0.
    default:
      return "";
  }
}

}  // namespace engine
