// The HTTP side of the view: the page's files and the WebSocket "/scans"
// that connects each page to the hub. CivetWeb does the serving.
#ifndef RANGEFINDER_VIEW_WEBSERVER_H
#define RANGEFINDER_VIEW_WEBSERVER_H

#include "ViewerHub.h"

#include <string>

struct mg_context;

namespace view {

class WebServer {
public:
    // Listens on the IPv4 address and port (0: a free one) and serves;
    // std::runtime_error if it cannot listen there.
    WebServer(const std::string &address, int port, ViewerHub &hub);
    ~WebServer();  // closes every connection and stops serving
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    int port() const { return port_; }

private:
    mg_context *context_ = nullptr;
    int port_ = 0;
};

}  // namespace view

#endif
