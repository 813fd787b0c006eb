// The route that plays a piece behind its stream header in the browser:
//   /play/<drive>/<day>/<server>/<channel>/<name>
// each part as the piece listing gives it, checked as the download route
// checks its parts; the answer is the piece remuxed to fragmented MP4.
#pragma once

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace web {

inline constexpr const char* kPlayablePiecePattern =
    R"(/play/([^/]*)/([^/]*)/([^/]*)/([^/]*)/([^/]*))";

// 400 for a part of another shape, 404 for no such piece, 415 for a piece
// without video the console can copy; otherwise the MP4, sent in chunks.
void ServePlayablePiece(const httplib::Request& req, httplib::Response& res);

}  // namespace web
