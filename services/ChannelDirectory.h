// Event channels by name: looked up in the Naming Service, and created
// through the event service's channel factory (itself found in the Naming
// Service) where the name is not bound yet.
#ifndef RANGEFINDER_SERVICES_CHANNELDIRECTORY_H
#define RANGEFINDER_SERVICES_CHANNELDIRECTORY_H

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>
#include <COS/CosEventChannelAdmin.hh>

#include <stdexcept>
#include <string>

namespace services {

// The name under which the event service binds its channel factory.
extern const char *const kDefaultFactoryName;

// A service could not be reached or refused; what() says which and why.
struct ServiceUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ChannelDirectory {
public:
    // Every call to a service waits at most `callTimeoutMs`.
    ChannelDirectory(CORBA::ORB_ptr orb, std::string factoryName, unsigned callTimeoutMs);

    // The channel bound under `name` ("front" or a path such as
    // "lab/front"), created and bound when there is none; the contexts of a
    // path are created as needed. Throws ServiceUnavailable.
    CosEventChannelAdmin::EventChannel_ptr channel(const std::string &name);

    // Destroys the channel bound under `name` and unbinds the name; false
    // when nothing is bound there. Throws ServiceUnavailable.
    bool remove(const std::string &name);

    unsigned callTimeoutMs() const { return callTimeoutMs_; }

    // `object`, its calls bounded by the time-out. Every reference a service
    // hands out gets it before its first call (a narrow that asks the object
    // included): one left unbounded waits for ever on a service that takes
    // a call and never answers it.
    template <class Ptr>
    Ptr bounded(Ptr object) const {
        if (!CORBA::is_nil(object)) omniORB::setClientCallTimeout(object, callTimeoutMs_);
        return object;
    }

private:
    static CosNaming::Name parsed(CosNaming::NamingContextExt_ptr naming, const std::string &name);
    CosNaming::NamingContextExt_ptr namingService();
    CosEventChannelAdmin::EventChannel_ptr created(CosNaming::NamingContextExt_ptr naming, const CosNaming::Name &name);

    CORBA::ORB_var orb_;
    std::string factoryName_;
    unsigned callTimeoutMs_;
};

}  // namespace services

#endif
