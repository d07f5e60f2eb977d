#include "ServiceCommand.h"

#include "Console.h"

#include <Errors.h>
#include <ChannelDirectory.h>

#include <stdexcept>

namespace cli {

std::unique_ptr<services::Orb> orbFrom(const Args &args) {
    std::vector<std::string> words = args.orbOptions();
    try {
        auto orb = std::make_unique<services::Orb>("rangefinder", words);
        if (!words.empty()) throw UsageError("the ORB does not know the option " + words.front());
        return orb;
    } catch (const std::invalid_argument &e) {
        throw UsageError(e.what());
    }
}

std::vector<OptionInfo> serviceOptions(std::vector<OptionInfo> own) {
    own.push_back({"factory", true});
    return own;
}

std::string factoryName(const Args &args) { return args.text("factory", services::kDefaultFactoryName); }

services::Say sayAs(const char *command) {
    return [command](const std::string &line) { note("%s: %s", command, line.c_str()); };
}

}  // namespace cli
