/*
 * Brings up an ORB with an active root POA and destroys it with the object; it also turns CORBA
 * exceptions into message text.
 */
#include "Orb.h"

#include <stdexcept>

namespace services {

Orb::Orb(const std::string &programName, std::vector<std::string> &args) {
    std::vector<std::string> words;
    words.push_back(programName);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // ORB_init rearranges these pointers, not the strings, so words has to live until the
    // remaining ones are copied into rest.
    for (std::string &word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    try {
        orb_ = CORBA::ORB_init(argc, argv.data());
    } catch (const CORBA::Exception &e) {
        throw std::invalid_argument("the ORB refused its settings: " + describe(e));
    }
    // ORB_init leaves the words it did not take, in order, at the front.
    std::vector<std::string> rest;
    // Index 0 is the program name. With the arguments -ORBInitRef, X and front, argc falls from 4
    // to 2 and rest holds front.
    for (int i = 1; i < argc; ++i) rest.emplace_back(argv[i]);
    args = rest;
    try {
        CORBA::Object_var root = orb_->resolve_initial_references("RootPOA");
        poa_ = PortableServer::POA::_narrow(root);
        PortableServer::POAManager_var manager = poa_->the_POAManager();
        // A POA manager begins in the holding state, where requests wait undelivered until it is
        // activated.
        manager->activate();
    } catch (const CORBA::Exception &e) {
        // The destructor does not run when the constructor throws, so the ORB is destroyed here.
        orb_->destroy();
        throw std::runtime_error("the ORB's root POA failed: " + describe(e));
    }
}

Orb::~Orb() {
    try {
        orb_->destroy();
    } catch (const CORBA::Exception &) {
        // Nothing is left to release when destruction itself fails.
    }
}

std::string describe(const CORBA::Exception &e) {
    std::string text = e._name();
    if (const CORBA::SystemException *system = CORBA::SystemException::_downcast(&e)) {
        const char *minor = system->NP_minorString();
        if (minor != nullptr && *minor != '\0') text += std::string(" (") + minor + ")";
    }
    return text;
}

}  // namespace services
