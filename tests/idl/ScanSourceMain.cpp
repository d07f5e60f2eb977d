// idl_scan_source IOR_FILE [ROUNDS] [--corrupt-image]
//
// Sends ROUNDS (default 1) laser and image payloads to the ScanSink whose
// reference IOR_FILE holds; round r uses seed r. --corrupt-image changes one
// character of every image after it was filled, so the receiver must
// object. Every call is bounded in time. Exit status: 0 all calls returned,
// 1 a call failed, 2 usage error.
#include <omniORB4/CORBA.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "IorFile.h"
#include "ProgramArgs.h"
#include "ScanPattern.h"
#include "ScanSinkStub.h"

namespace {

int send(CORBA::ORB_ptr orb, const std::string &ior, unsigned long rounds, bool corruptImage) {
    CORBA::Object_var object = orb->string_to_object(ior.c_str());
    ScanSink_var sink = ScanSink::_narrow(object);
    if (CORBA::is_nil(sink)) {
        std::fprintf(stderr, "idl_scan_source: the reference is not a ScanSink\n");
        return 1;
    }
    auto scan = std::make_unique<Laserdata>();
    auto image = std::make_unique<Imagedata>();
    for (unsigned long round = 0; round < rounds; ++round) {
        const auto seed = static_cast<std::uint32_t>(round);
        scanpattern::fill(*scan, seed);
        scanpattern::fill(*image, seed);
        if (corruptImage) image->data.gazou_R[1][120][160] ^= 0x01;
        sink->putLaser(*scan);
        sink->putImage(*image);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const char *options[][2] = {
        {"clientConnectTimeOutPeriod", "20000"}, {"clientCallTimeOutPeriod", "60000"}, {nullptr, nullptr}};
    CORBA::ORB_var orb;
    try {
        orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
    } catch (const CORBA::Exception &e) {
        std::fprintf(stderr, "idl_scan_source: ORB_init failed: %s\n", e._name());
        return 2;
    }
    const char *iorPath = nullptr;
    const char *roundsText = nullptr;
    bool corruptImage = false;
    bool usageError = false;
    for (int n = 1; n < argc; ++n) {
        if (std::strcmp(argv[n], "--corrupt-image") == 0)
            corruptImage = true;
        else if (!iorPath)
            iorPath = argv[n];
        else if (!roundsText)
            roundsText = argv[n];
        else
            usageError = true;
    }
    const auto rounds = roundsText ? parseCount(roundsText, 1000000) : std::optional<unsigned long>(1);
    const auto ior = iorPath ? iorfile::read(iorPath) : std::nullopt;
    if (usageError || !iorPath || !rounds || !ior) {
        std::fprintf(stderr, "usage: idl_scan_source IOR_FILE [ROUNDS] [--corrupt-image]\n");
        orb->destroy();
        return 2;
    }
    int status = 1;
    try {
        status = send(orb, *ior, *rounds, corruptImage);
    } catch (const CORBA::Exception &e) {
        std::fprintf(stderr, "idl_scan_source: %s\n", e._name());
    }
    try {
        orb->destroy();
    } catch (const CORBA::Exception &e) {
        std::fprintf(stderr, "idl_scan_source: ORB destroy failed: %s\n", e._name());
    }
    return status;
}
