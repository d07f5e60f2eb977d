// The proxy a publisher or a subscriber holds at its event channel: the
// one way to get it and the one way to let it go, whichever side's it is.
#ifndef RANGEFINDER_SERVICES_CHANNELPROXY_H
#define RANGEFINDER_SERVICES_CHANNELPROXY_H

#include "ChannelDirectory.h"
#include "Orb.h"

#include <string>

namespace services {

// Finds the channel bound under `name`, takes the admin of one side from
// it through `side` (channel -> admin) and a proxy from that through
// `obtain` (admin -> new proxy), and connects the proxy through `connect`;
// `proxy` holds it then. Each reference is bounded as the directory's calls
// before its first call. False, with the reason and `proxy` as it was, when
// a service fails.
template <class ProxyVar, class Side, class Obtain, class Connect>
bool connectProxy(ChannelDirectory &directory, const std::string &name, ProxyVar &proxy, Side side, Obtain obtain,
                  Connect connect, std::string &reason) {
    try {
        CosEventChannelAdmin::EventChannel_var channel = directory.channel(name);
        const auto admin = directory.bounded(side(channel.in()));
        const CORBA::Object_var adminHeld = admin;  // releases it
        ProxyVar obtained = directory.bounded(obtain(admin));
        connect(obtained.in());
        proxy = obtained;
        return true;
    } catch (const ServiceUnavailable &e) {
        reason = e.what();
    } catch (const CORBA::Exception &e) {
        reason = "event service: " + describe(e);
    }
    return false;
}

// Tells the channel we are leaving through `disconnect` (the proxy's own
// disconnect call) and lets go of the proxy, which is nil afterwards. A
// channel that is gone has nothing left to release, so its failure is no
// error here.
template <class ProxyVar, class Disconnect>
void releaseProxy(ProxyVar &proxy, Disconnect disconnect) {
    if (CORBA::is_nil(proxy)) return;
    try {
        disconnect(proxy.in());
    } catch (const CORBA::Exception &) {
        // Gone already.
    }
    proxy = ProxyVar();
}

}  // namespace services

#endif
