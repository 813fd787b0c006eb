// The plain GStreamer pipeline the ONVIF benchmark compares the engine with:
// rtspsrc in ONVIF mode into mp4mux and a file. Kept apart from the engine's
// headers, whose Windows names clash with GLib's macros.
#pragma once

#include <string>

void InitPlainPull();

// Pulls the clock range [from, to] (seconds since 1970) of a replay URI into
// one fragmented MP4 file. False on an error or when the replay does not end.
bool PullWithGStreamer(const std::string& uri, double from, double to, const std::string& file);
