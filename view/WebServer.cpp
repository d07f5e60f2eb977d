#include "WebServer.h"

#include "PageAssets.h"

#include <Notes.h>
#include <civetweb.h>

#include <cstring>
#include <stdexcept>

namespace view {

namespace {

// Connections served at once: each open page holds one for its WebSocket.
constexpr const char *kThreads = "32";
// A viewer silent this long is pinged; one that does not answer is closed.
constexpr const char *kWebSocketTimeoutMs = "10000";

const char *contentType(const char *path) {
    const char *dot = std::strrchr(path, '.');
    if (dot == nullptr) return "application/octet-stream";
    if (std::strcmp(dot, ".html") == 0) return "text/html; charset=utf-8";
    if (std::strcmp(dot, ".css") == 0) return "text/css; charset=utf-8";
    if (std::strcmp(dot, ".js") == 0) return "text/javascript; charset=utf-8";
    return "application/octet-stream";
}

int servePage(mg_connection *conn, void *) {
    const mg_request_info *request = mg_get_request_info(conn);
    if (std::strcmp(request->request_method, "GET") != 0 && std::strcmp(request->request_method, "HEAD") != 0) {
        mg_send_http_error(conn, 405, "%s", "only GET and HEAD");
        return 405;
    }
    const char *path = std::strcmp(request->local_uri, "/") == 0 ? "/index.html" : request->local_uri;
    const PageFile *file = findPageFile(path);
    if (file == nullptr) {
        mg_send_http_error(conn, 404, "%s", "no such page");
        return 404;
    }
    mg_printf(conn,
              "HTTP/1.1 200 OK\r\n"
              "Content-Type: %s\r\n"
              "Content-Length: %zu\r\n"
              "Cache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "Content-Security-Policy: default-src 'self'\r\n"
              "Connection: close\r\n\r\n",
              contentType(path), file->size);
    if (std::strcmp(request->request_method, "GET") == 0) mg_write(conn, file->data, file->size);
    return 200;
}

// A page from another site must not read the scans through the visitor's
// browser: a WebSocket from a browser carries its page's origin, which has
// to name this server as the request's Host does. Programs send none.
int acceptViewer(const mg_connection *conn, void *) {
    const char *origin = mg_get_header(conn, "Origin");
    if (origin == nullptr) return 0;
    const char *host = mg_get_header(conn, "Host");
    if (host == nullptr) return 1;
    const std::string expected = std::string("http://") + host;
    return expected == origin ? 0 : 1;
}

ViewerHub &hubOf(void *data) { return *static_cast<ViewerHub *>(data); }

intptr_t idOf(const mg_connection *conn) { return reinterpret_cast<intptr_t>(mg_get_user_connection_data(conn)); }

void viewerReady(mg_connection *conn, void *data) {
    const int id = hubOf(data).join([conn](const std::string &message, bool binary) {
        const int opcode = binary ? MG_WEBSOCKET_OPCODE_BINARY : MG_WEBSOCKET_OPCODE_TEXT;
        return mg_websocket_write(conn, opcode, message.data(), message.size()) > 0;
    });
    mg_set_user_connection_data(conn, reinterpret_cast<void *>(static_cast<intptr_t>(id)));
}

// The page says "ready" once a scan has arrived; nothing else is taken.
int viewerSaid(mg_connection *conn, int bits, char *text, size_t length, void *data) {
    const int opcode = bits & 0xF;
    if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE) return 0;
    if (opcode == MG_WEBSOCKET_OPCODE_TEXT && length == 5 && std::memcmp(text, "ready", 5) == 0)
        hubOf(data).ready(static_cast<int>(idOf(conn)));
    return 1;
}

void viewerLeft(const mg_connection *conn, void *data) {
    const intptr_t id = idOf(conn);
    if (id != 0) hubOf(data).leave(static_cast<int>(id));
}

int logMessage(const mg_connection *, const char *message) {
    cli::note("view: %s", message);
    return 1;
}

}  // namespace

WebServer::WebServer(const std::string &address, int port, ViewerHub &hub) {
    const std::string listening = address + ":" + std::to_string(port);
    const char *options[] = {"listening_ports", listening.c_str(), "num_threads", kThreads, "websocket_timeout_ms",
                             kWebSocketTimeoutMs, "enable_websocket_ping_pong", "yes",
                             // A scan waits for no acknowledgement of the one before.
                             "tcp_nodelay", "1", nullptr};
    mg_callbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.log_message = logMessage;
    mg_init_library(0);
    context_ = mg_start(&callbacks, nullptr, options);
    if (context_ == nullptr) {
        mg_exit_library();
        throw std::runtime_error("cannot serve on " + listening + " (address in use, or not this machine's?)");
    }
    mg_server_port ports[1];
    if (mg_get_server_ports(context_, 1, ports) == 1) port_ = ports[0].port;
    mg_set_websocket_handler(context_, "/scans", acceptViewer, viewerReady, viewerSaid, viewerLeft, &hub);
    mg_set_request_handler(context_, "/", servePage, nullptr);
}

WebServer::~WebServer() {
    mg_stop(context_);
    mg_exit_library();
}

}  // namespace view
