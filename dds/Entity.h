// A DDS entity that is deleted with its owner, and with it every entity
// it made (a participant its topics, writers and readers).
#ifndef RANGEFINDER_DDS_ENTITY_H
#define RANGEFINDER_DDS_ENTITY_H

#include <dds/dds.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace rfdds {

class Entity {
public:
    Entity() = default;
    // Takes a handle that a dds_create_...() call returned; a negative one
    // is that call's failure, thrown as std::runtime_error naming `what`.
    Entity(dds_entity_t handle, const char *what) : handle_(handle) {
        if (handle_ < 0) throw std::runtime_error(std::string(what) + ": " + dds_strretcode(handle_));
    }
    ~Entity() { reset(); }
    Entity(Entity &&other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
    Entity &operator=(Entity &&other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, 0);
        }
        return *this;
    }
    Entity(const Entity &) = delete;
    Entity &operator=(const Entity &) = delete;

    dds_entity_t get() const { return handle_; }
    void reset() {
        if (handle_ > 0) dds_delete(handle_);
        handle_ = 0;
    }

private:
    dds_entity_t handle_ = 0;
};

// A QoS object released at the end of its scope.
class Qos {
public:
    Qos() : qos_(dds_create_qos()) {
        if (qos_ == nullptr) throw std::runtime_error("DDS: no memory for a QoS");
    }
    ~Qos() { dds_delete_qos(qos_); }
    Qos(const Qos &) = delete;
    Qos &operator=(const Qos &) = delete;
    dds_qos_t *get() const { return qos_; }

private:
    dds_qos_t *qos_;
};

}  // namespace rfdds

#endif
