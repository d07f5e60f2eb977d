/*
 * Finds, makes or removes an event channel under a path name in the CORBA naming service. Each
 * public operation fetches the naming context afresh, parses the name and resolves it. A lookup
 * that finds nothing leads to creation: a factory, itself looked up by name, makes the channel,
 * which is then bound so that later lookups share it. CORBA failures reach the caller as
 * ServiceUnavailable with a readable text.
 */
#include "ChannelDirectory.h"

#include "Orb.h"

#include <COS/CosLifeCycle.hh>

namespace services {

const char *const kDefaultFactoryName = "EventChannelFactory";

namespace {

// How long the channel gathers events before it hands them to its
// consumers; the event service's default (0.1 s) would delay every scan.
constexpr CORBA::ULong kCyclePeriodNs = 1000000;

// The contexts of a path name, bound as new where missing.
void makeContexts(CosNaming::NamingContextExt_ptr naming, const CosNaming::Name &name) {
    // The prefix grows by one component a round and stops short of the last, which is left for the
    // channel itself: for a/b/c it binds a, then a/b. A name of one component makes no context.
    CosNaming::Name prefix;
    for (CORBA::ULong i = 0; i + 1 < name.length(); ++i) {
        prefix.length(i + 1);
        prefix[i] = name[i];
        try {
            CosNaming::NamingContext_var context = naming->bind_new_context(prefix);
        } catch (const CosNaming::NamingContext::AlreadyBound &) {
            // Someone else's, or ours from an earlier run: either serves.
        }
    }
}

}  // namespace

ChannelDirectory::ChannelDirectory(CORBA::ORB_ptr orb, std::string factoryName, unsigned callTimeoutMs)
    : orb_(CORBA::ORB::_duplicate(orb)), factoryName_(std::move(factoryName)), callTimeoutMs_(callTimeoutMs) {}

CosNaming::NamingContextExt_ptr ChannelDirectory::namingService() {
    CORBA::Object_var object;
    try {
        object = orb_->resolve_initial_references("NameService");
    } catch (const CORBA::ORB::InvalidName &) {
        throw ServiceUnavailable("no naming service configured (give -ORBInitRef NameService=corbaname::HOST:PORT)");
    } catch (const CORBA::Exception &e) {
        throw ServiceUnavailable("naming service: " + describe(e));
    }
    try {
        // _narrow gives nil rather than throwing when the object is of another type, hence the
        // separate test after it.
        CosNaming::NamingContextExt_ptr naming = CosNaming::NamingContextExt::_narrow(bounded(object.in()));
        if (CORBA::is_nil(naming)) throw ServiceUnavailable("the NameService reference is no naming context");
        return bounded(naming);
    } catch (const CORBA::Exception &e) {
        throw ServiceUnavailable("naming service: " + describe(e));
    }
}

// Reached from channel() when the name is not bound. CORBA exceptions not caught here pass to that
// method's handlers, which translate them. The caller owns the returned reference.
CosEventChannelAdmin::EventChannel_ptr ChannelDirectory::created(CosNaming::NamingContextExt_ptr naming,
                                                                 const CosNaming::Name &name) {
    CosLifeCycle::GenericFactory_var factory;
    try {
        CORBA::Object_var object = naming->resolve_str(factoryName_.c_str());
        factory = bounded(CosLifeCycle::GenericFactory::_narrow(bounded(object.in())));
    } catch (const CosNaming::NamingContext::NotFound &) {
        throw ServiceUnavailable("no event service: '" + factoryName_ + "' is not bound in the naming service");
    }
    if (CORBA::is_nil(factory)) throw ServiceUnavailable("'" + factoryName_ + "' is no channel factory");

    CosLifeCycle::Key key;
    key.length(1);
    key[0].id = "EventChannel";
    key[0].kind = "object interface";
    CosLifeCycle::Criteria criteria;
    criteria.length(1);
    criteria[0].name = "CyclePeriod_ns";
    // The Any takes its type from the constant, so this goes out as an unsigned long: 1000000 ns,
    // or 1 ms.
    criteria[0].value <<= kCyclePeriodNs;
    CORBA::Object_var object = factory->create_object(key, criteria);
    CosEventChannelAdmin::EventChannel_var channel =
        bounded(CosEventChannelAdmin::EventChannel::_narrow(bounded(object.in())));
    if (CORBA::is_nil(channel)) throw ServiceUnavailable("the channel factory made no event channel");

    // The contexts are made only once a channel exists, so a factory that refuses leaves no empty
    // ones behind.
    makeContexts(naming, name);
    try {
        // bind, unlike rebind, refuses a name already taken. That settles a race between two
        // programs that both found the name missing: the loser destroys its own channel and uses
        // the winner's, so both end up on the same one.
        naming->bind(name, channel);
        return channel._retn();
    } catch (const CosNaming::NamingContext::AlreadyBound &) {
        // Another program bound the name first: its channel is the one.
        channel->destroy();
        CORBA::Object_var bound = naming->resolve(name);
        return CosEventChannelAdmin::EventChannel::_narrow(bounded(bound.in()));
    }
}

// Splits the name by the naming service's own syntax: "lab/scans.raw" becomes two components, the
// second with id "scans" and kind "raw".
CosNaming::Name ChannelDirectory::parsed(CosNaming::NamingContextExt_ptr naming, const std::string &name) {
    try {
        CosNaming::Name_var path = naming->to_name(name.c_str());
        return path.in();
    } catch (const CosNaming::NamingContext::InvalidName &) {
        throw ServiceUnavailable("'" + name + "' is no valid name");
    }
}

CosEventChannelAdmin::EventChannel_ptr ChannelDirectory::channel(const std::string &name) {
    CosNaming::NamingContextExt_var naming = namingService();
    try {
        const CosNaming::Name path = parsed(naming, name);
        CosEventChannelAdmin::EventChannel_var channel;
        // NotFound has to be caught in here: it is a UserException too, and the outer handler
        // would turn it into a failure instead of creating the channel.
        try {
            CORBA::Object_var object = naming->resolve(path);
            channel = CosEventChannelAdmin::EventChannel::_narrow(bounded(object.in()));
            if (CORBA::is_nil(channel))
                throw ServiceUnavailable("'" + name + "' is bound to something else than an event channel");
        } catch (const CosNaming::NamingContext::NotFound &) {
            channel = created(naming, path);
        }
        return bounded(channel._retn());
    } catch (const CORBA::SystemException &e) {
        throw ServiceUnavailable(describe(e));
    } catch (const CORBA::UserException &e) {
        throw ServiceUnavailable(std::string("naming service refused: ") + e._name());
    }
}

// A channel that is gone already (its service restarted without it) still
// leaves its name to unbind.
bool ChannelDirectory::remove(const std::string &name) {
    // False means that nothing was bound under the name; true, that the name has been unbound.
    CosNaming::NamingContextExt_var naming = namingService();
    try {
        const CosNaming::Name path = parsed(naming, name);
        CORBA::Object_var object;
        try {
            object = naming->resolve(path);
        } catch (const CosNaming::NamingContext::NotFound &) {
            return false;
        }
        CosEventChannelAdmin::EventChannel_var channel =
            bounded(CosEventChannelAdmin::EventChannel::_narrow(bounded(object.in())));
        if (CORBA::is_nil(channel))
            throw ServiceUnavailable("'" + name + "' is bound to something else than an event channel");
        try {
            channel->destroy();
        } catch (const CORBA::OBJECT_NOT_EXIST &) {
            // Gone with an earlier run of its service.
        }
        // Unbinding comes after destroy, so if destroy fails in another way the name still leads
        // to the channel and the removal can be tried again. Only the last component's binding
        // goes; the contexts above it stay.
        naming->unbind(path);
        return true;
    } catch (const CORBA::SystemException &e) {
        throw ServiceUnavailable(describe(e));
    } catch (const CORBA::UserException &e) {
        throw ServiceUnavailable(std::string("naming service refused: ") + e._name());
    }
}

}  // namespace services
