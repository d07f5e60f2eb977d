/*
 * Prepares a command for work with the event services: it builds the ORB from the command line,
 * adds the shared options, checks that a naming service is known and waits for the first
 * connection. Bad options become a UsageError, services out of reach a ServiceUnavailable, so
 * callers can tell the two apart.
 */
#include "ServiceCommand.h"

#include "Console.h"

#include <Errors.h>
#include <ChannelDirectory.h>

#include <algorithm>
#include <stdexcept>

namespace cli {

std::unique_ptr<services::Orb> orbFrom(const Args &args) {
    std::vector<std::string> words = args.orbOptions();
    try {
        auto orb = std::make_unique<services::Orb>("rangefinder", words);
        // Words still in the list once the ORB is made are options it did not take; the first of
        // them is named in the error.
        if (!words.empty()) throw UsageError("the ORB does not know the option " + words.front());
        return orb;
    } catch (const std::invalid_argument &e) {
        throw UsageError(e.what());
    }
}

std::vector<OptionInfo> serviceOptions(std::vector<OptionInfo> own) {
    own.push_back({"factory", true});
    own.push_back({"wait", true});
    return own;
}

double waitSeconds(const Args &args) { return args.decimal("wait", 10, 0.1, 86400); }

void requireNamingService(services::Orb &orb) {
    const char *const noNamingService =
        "no naming service given: -ORBInitRef NameService=corbaname::HOST:PORT, the ORBInitRef "
        "environment variable or InitRef in the ORB's configuration file names it";
    try {
        CORBA::Object_var object = orb.orb()->resolve_initial_references("NameService");
    } catch (const CORBA::ORB::InvalidName &) {
        throw services::ServiceUnavailable(noNamingService);
    } catch (const CORBA::NO_RESOURCES &) {  // how omniORB says it knows none
        throw services::ServiceUnavailable(noNamingService);
    } catch (const CORBA::Exception &e) {
        throw services::ServiceUnavailable("naming service: " + services::describe(e));
    }
}

void awaitFirstConnection(const FirstConnection &connected, const StopSignals &signals, const std::string &what,
                          double seconds) {
    const auto slice = std::chrono::milliseconds(50);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    std::string reason;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // The limit is clamped at 0 because `left` turns negative when a call overruns the
        // deadline. With 0.1 s to wait, the first call gets 50 ms and the second the rest, after
        // which `left` is no more than a slice and the loop ends.
        if (connected(std::max(std::chrono::milliseconds(0), std::min(slice, left)), reason)) return;
        // A signal returns just as a connection does, so the caller has to look at `signals`
        // itself before it goes on.
        if (signals.caught() != 0) return;
        if (left <= slice) break;
    }
    char limit[32];
    snprintf(limit, sizeof limit, "%g", seconds);
    throw services::ServiceUnavailable("cannot reach " + what + " within " + limit + " s: " + reason);
}

std::string factoryName(const Args &args) { return args.text("factory", services::kDefaultFactoryName); }

services::Say sayAs(const char *command) {
    return [command](const std::string &line) { note("%s: %s", command, line.c_str()); };
}

}  // namespace cli
