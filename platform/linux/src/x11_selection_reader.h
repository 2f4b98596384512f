#pragma once

// Reads the CLIPBOARD selection over a connection of its own, so that a large transfer from
// another application (an image comes over in increments) waits on no one's main loop. Safe
// to call from any thread; each call opens and closes its connection.

#include <chrono>
#include <optional>
#include <string>

#include <xcb/xcb.h>

#include "platform/bytes.h"

namespace platform::linux_desktop::X11SelectionReader {

// The bytes of one target (an X atom name such as "image/png") of the CLIPBOARD as its owner
// held it at `time` (the stamp of its taking over; XCB_CURRENT_TIME for whoever holds it
// now). Nothing when there is no display, no owner, the owner refuses or gives up, the
// time-out passes, or the data would grow beyond sizeLimit bytes.
std::optional<Bytes> read(const std::string& target, xcb_timestamp_t time, std::chrono::milliseconds timeout,
                          std::size_t sizeLimit);

// The same bytes, handed to the sink piece by piece as they come, each straight from the X
// server's reply; true when all came over. The sink's false stops the transfer.
bool readPieces(const std::string& target, xcb_timestamp_t time, std::chrono::milliseconds timeout,
                std::size_t sizeLimit, const PieceSink& sink);

}  // namespace platform::linux_desktop::X11SelectionReader
