/*
 * Answers a play request in three steps: check the parts of the address, find the file, and open
 * it for remuxing. Each step has its own refusal, and all of them come before the status 200,
 * since a chunked answer cannot change its status once it has started.
 */
#include "web/playable_piece.h"

#include <httplib.h>

#include <memory>

#include "web/piece_files.h"
#include "web/piece_remux.h"

namespace web {

void ServePlayablePiece(const httplib::Request& req, httplib::Response& res) {
  const std::string drive = req.matches[1].str();
  const std::string day = req.matches[2].str();
  const std::string server = req.matches[3].str();
  const std::string channel = req.matches[4].str();
  const std::string name = req.matches[5].str();
  const auto refuse = [&res](int status, const char* reason) {
    res.status = status;
    res.set_content(std::string(reason) + "\n", "text/plain; charset=utf-8");
  };
  // The pattern lets a part be empty, so the drive must pass its check before drive[0] is read.
  if (!IsDriveText(drive) || !IsDayText(day) || !IsFolderName(server) || !IsFolderName(channel) ||
      !IsPieceName(name))
    return refuse(400, "bad piece");
  const auto path = FindPiece(drive[0], day, server, channel, name);
  if (!path) return refuse(404, "not found");
  // Shared, because the provider runs after this function has returned and its lambda must be
  // copyable, which PieceRemux is not.
  auto remux = std::make_shared<PieceRemux>();
  if (!remux->Open(*path)) return refuse(415, "no video to play in this piece");
  // The copy is made as it is sent, so it has no ranges: the whole answer,
  // also to a browser that asks for "bytes=0-".
  res.status = 200;
  res.set_chunked_content_provider("video/mp4", [remux](std::size_t, httplib::DataSink& sink) {
    const std::string chunk = remux->Next();
    // An empty chunk means that the copy is complete; done() ends the chunked answer.
    if (chunk.empty()) {
      sink.done();
      return true;
    }
    return sink.write(chunk.data(), chunk.size());
  });
}

}  // namespace web
