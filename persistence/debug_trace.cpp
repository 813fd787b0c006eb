/*
 * Formats one fixed message with the given error number and passes COutputInfo's result back.
 */
#include "persistence/debug_trace.h"

#include "persistence/output_info.h"

namespace persistence {

int TraceNvrThreadFailure(int lastError) {
  return COutputInfo::Instance().OutputInfo("NVRThread::StreamFun happened error= %d", lastError);
}

}  // namespace persistence
