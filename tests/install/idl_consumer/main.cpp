// Puts a ScanBatch of two scans into an Any and takes it out again.
#include "ScanBatchStub.h"

#include <cstdio>

// Inserts a batch of two scans into an Any, extracts it again and exits with 0 only if the second
// scan kept its values.
int main(int argc, char **argv) {
    CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
    Consumer::ScanBatch batch;
    batch.source = "front";
    batch.scans.length(2);
    for (CORBA::ULong i = 0; i < 2; ++i) {
        batch.scans[i].sequenceNumber = 10 + i;
        batch.scans[i].ranges.length(3);
        batch.scans[i].ranges[2] = 1500 + static_cast<CORBA::Long>(i);
    }
    CORBA::Any any;
    any <<= batch;
    const Consumer::ScanBatch *back = nullptr;
    // For i = 1 the loop stored 10 + 1 = 11 and 1500 + 1 = 1501. A failed extraction stops the &&
    // chain before back is dereferenced.
    const bool ok = (any >>= back) && back->scans.length() == 2 && back->scans[1].sequenceNumber == 11 &&
                    back->scans[1].ranges[2] == 1501;
    std::printf("%s: batch from %s with %u scans\n", ok ? "ok" : "wrong", back ? back->source.in() : "-",
                back ? back->scans.length() : 0);
    orb->destroy();
    return ok ? 0 : 1;
}
