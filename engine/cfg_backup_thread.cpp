/*
 * Runs backup passes on a message thread of its own. PostStart queues a message, and the handler
 * installed by Start answers it with RunPass. Flags, lanes and the retry record belong to the
 * worker, so they carry over from one pass to the next.
 */
#include "engine/cfg_backup_thread.h"

#include <utility>

#include "engine/backup_pass.h"
#include "engine/engine_messages.h"

namespace engine {

CCfgBackupThread::CCfgBackupThread(WorkerContext context, PassServer& server,
                                   const WorkerTiming& timing)
    : context_(std::move(context)),
      timing_(timing),
      server_(server),
      flags_([&server] { server.ReportWorkerState(); }),
      lanes_(context_, timing, flags_) {}

CCfgBackupThread::~CCfgBackupThread() {
  // Must come before the join, which has no time limit and would otherwise wait on a running
  // message loop.
  PostQuit();
  thread_.Join(platform::INFINITE);
}

bool CCfgBackupThread::Start() {
  return thread_.Start([this](const platform::MSG& msg) {
    if (msg.message == WM_BACKUP_START) RunPass();
  });
}

bool CCfgBackupThread::PostStart() {
  return platform::PostThreadMessage(thread_.ThreadId(), WM_BACKUP_START, 0, 0) != 0;
}

void CCfgBackupThread::PostQuit() {
  platform::PostThreadMessage(thread_.ThreadId(), platform::WM_QUIT, 0, 0);
}

bool CCfgBackupThread::Join(platform::DWORD timeoutMs) {
  return thread_.Join(timeoutMs);
}

void CCfgBackupThread::RunPass() {
  BackupPass pass(context_, timing_, server_, flags_, lanes_, retries_);
  pass.Run(&everyDayChecked_);
}

}  // namespace engine
