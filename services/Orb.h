// The ORB of a program that publishes or subscribes.
//
// It takes its settings as omniORB does everywhere: -ORB options among the
// program's arguments (-ORBInitRef NameService=corbaname::HOST:PORT), the
// environment (ORBInitRef=...), and the configuration file (OMNIORB_CONFIG,
// /etc/omniORB.cfg). The root POA is active from construction on.
#ifndef RANGEFINDER_SERVICES_ORB_H
#define RANGEFINDER_SERVICES_ORB_H

#include <omniORB4/CORBA.h>

#include <string>
#include <vector>

namespace services {

class Orb {
public:
    // Takes the -ORB options (and their values) out of `args`; throws
    // std::invalid_argument for one the ORB refuses.
    Orb(const std::string &programName, std::vector<std::string> &args);
    ~Orb();  // shuts the ORB down and destroys it
    Orb(const Orb &) = delete;
    Orb &operator=(const Orb &) = delete;

    CORBA::ORB_ptr orb() const { return orb_.in(); }
    PortableServer::POA_ptr poa() const { return poa_.in(); }

private:
    CORBA::ORB_var orb_;
    PortableServer::POA_var poa_;
};

// "TRANSIENT (connect failed)" and the like, for messages.
std::string describe(const CORBA::Exception &e);

}  // namespace services

#endif
