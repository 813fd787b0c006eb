// The engine's one use of the trace writer: a query thread that ended by an
// exception.
#pragma once

namespace persistence {

// "NVRThread::StreamFun happened error= <lastError>" through
// COutputInfo::Instance(); 0 when written.
int TraceNvrThreadFailure(int lastError);

}  // namespace persistence
