/*
 * Forwards playback calls to the function table of one library, chosen before the file is opened.
 * SetKind stores the kind for the next file, and Open copies it to openKind_ once the library has
 * accepted the file. The operations take their table from Active(), so outside the Open state they
 * return 0 without reaching a library. The order is SetKind, Open, the operations, then Close.
 */
#include "player/player.h"

#include <utility>

namespace player {

CPlayer::CPlayer() : CPlayer(std::make_unique<CPlayerLibraries>()) {}

CPlayer::CPlayer(std::unique_ptr<CPlayerLibraries> libraries) : libraries_(std::move(libraries)) {}

int CPlayer::SetKind(const std::uint8_t* data, std::size_t size) {
  if (size > kFormatMarkBytes) return 0;
  PlayerKind kind = DetectFormatMark(data, size);
  if (libraries_->Table(kind) == nullptr) kind = PlayerKind::None;
  kind_ = kind;
  return static_cast<int>(kind_);
}

platform::BOOL CPlayer::Open(const std::string& path, platform::HWND display) {
  if (state_ == PlayerState::Open) Close();
  // Closing is met here when Open is called while Close is still inside its library calls; port 1
  // is still in use then.
  if (state_ == PlayerState::Closing) return 0;
  // Set before the library is asked, so a refusal leaves Idle and not the Closed state of an
  // earlier file.
  state_ = PlayerState::Idle;
  if (kind_ != PlayerKind::None) {
    const PlayerFunctions* f = libraries_->Table(kind_);
    if (f == nullptr || f->openFile == nullptr || f->openFile(kPort, path.c_str()) == 0) return 0;
  }
  state_ = PlayerState::Open;
  openKind_ = kind_;
  display_ = display;
  return 1;
}

platform::BOOL CPlayer::Close() {
  if (state_ != PlayerState::Open) return 0;
  // Leaving Open before the library calls makes Active() return null, so an operation or a second
  // Close that arrives meanwhile returns 0.
  state_ = PlayerState::Closing;
  // A file opened with kind None has no table: nothing is called, and closing still succeeds.
  if (const PlayerFunctions* f = libraries_->Table(openKind_)) {
    if (f->stop != nullptr) f->stop(kPort);
    if (f->closeFile != nullptr) f->closeFile(kPort);
  }
  state_ = PlayerState::Closed;
  return 1;
}

const PlayerFunctions* CPlayer::Active() const {
  if (state_ != PlayerState::Open) return nullptr;
  return libraries_->Table(openKind_);
}

platform::BOOL CPlayer::Play(platform::HWND display) {
  const PlayerFunctions* f = Active();
  return f != nullptr && f->play != nullptr ? f->play(kPort, display) : 0;
}

platform::BOOL CPlayer::Pause(platform::DWORD pause) {
  const PlayerFunctions* f = Active();
  return f != nullptr && f->pause != nullptr ? f->pause(kPort, pause) : 0;
}

platform::BOOL CPlayer::Fast() {
  const PlayerFunctions* f = Active();
  return f != nullptr && f->fast != nullptr ? f->fast(kPort) : 0;
}

platform::BOOL CPlayer::Slow() {
  const PlayerFunctions* f = Active();
  return f != nullptr && f->slow != nullptr ? f->slow(kPort) : 0;
}

platform::BOOL CPlayer::NextFrame() {
  const PlayerFunctions* f = Active();
  return f != nullptr && f->oneByOne != nullptr ? f->oneByOne(kPort) : 0;
}

platform::BOOL CPlayer::PreviousFrame() {
  const PlayerFunctions* f = Active();
  return f != nullptr && f->previousFrame != nullptr ? f->previousFrame(kPort) : 0;
}

platform::BOOL CPlayer::Stop() {
  const PlayerFunctions* f = Active();
  return f != nullptr && f->stop != nullptr ? f->stop(kPort) : 0;
}

platform::BOOL CPlayer::StopSound() {
  const PlayerFunctions* f = Active();
  return f != nullptr && f->stopSound != nullptr ? f->stopSound() : 0;
}

platform::DWORD CPlayer::GetFileTime() {
  const PlayerFunctions* f = Active();
  return f != nullptr && f->getFileTime != nullptr ? f->getFileTime(kPort) : 0;
}

platform::DWORD CPlayer::GetPlayedTime() {
  const PlayerFunctions* f = Active();
  return f != nullptr && f->getPlayedTimeEx != nullptr ? f->getPlayedTimeEx(kPort) : 0;
}

platform::BOOL CPlayer::Seek(platform::DWORD milliseconds) {
  const PlayerFunctions* f = Active();
  return f != nullptr && f->setPlayedTimeEx != nullptr ? f->setPlayedTimeEx(kPort, milliseconds)
                                                       : 0;
}

int CPlayer::GetPlayPos() {
  const PlayerFunctions* f = Active();
  return f != nullptr && f->getPlayPos != nullptr ? static_cast<int>(f->getPlayPos(kPort)) : 0;
}

}  // namespace player
