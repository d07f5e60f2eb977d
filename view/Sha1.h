// SHA-1 and base64, for the WebSocket handshake's accept key alone (the
// protocol fixes both; nothing here is used for security).
#ifndef RANGEFINDER_VIEW_SHA1_H
#define RANGEFINDER_VIEW_SHA1_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace view {

std::array<uint8_t, 20> sha1(const std::string &bytes);
std::string base64(const uint8_t *bytes, size_t size);

}  // namespace view

#endif
