// The sensor live in a browser: measuring without end and serving every scan
// to the pages that watch, until a stop signal or the loss of the line.
#ifndef RANGEFINDER_VIEW_VIEWSESSION_H
#define RANGEFINDER_VIEW_VIEWSESSION_H

#include "WebServer.h"

#include <SensorLink.h>

#include <cstdio>
#include <string>

namespace view {

// Takes the port (std::runtime_error if it cannot, before the target is touched), then connects to the target,
// serves the page as the options say and writes the address to open as one line to `data`.
// Returns the exit status once SIGINT, SIGTERM or SIGHUP came and the laser is off; SensorError when the line is lost
// (after telling the pages) or the sensor does not start measuring. Blocks those signals in every thread it starts.
int serve(cli::LinkTarget target, const ServeOptions &options, FILE *data);

}  // namespace view

#endif
