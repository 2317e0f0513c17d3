#pragma once
// The test screen: it stands in for the terminal behind InitScreen and the
// screen's output (platform/terminal.h).

namespace platform {

// While it is on, InitScreen leaves the real terminal alone (no renderer,
// no raw keyboard, no signal handlers) and the transcript goes to the sink
// set by SetTranscriptSink, or nowhere. The unit tests and the fuzz targets
// switch it on at start-up, before the screen is initialised.
void UseTestScreen(bool on);

}  // namespace platform
