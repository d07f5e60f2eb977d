// Marshalling `char` goes through the ORB's code-set converters, which only
// exist once an ORB has been initialised; without one the ORB crashes
// instead of throwing. Every test of this binary therefore runs with an ORB.
#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>

namespace {

class OrbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        int argc = 1;
        char name[] = "idl_types_test";
        char *argv[] = {name, nullptr};
        orb_ = CORBA::ORB_init(argc, argv);
    }
    void TearDown() override {
        if (!CORBA::is_nil(orb_)) orb_->destroy();
        CORBA::release(orb_);
        orb_ = CORBA::ORB::_nil();
    }

private:
    CORBA::ORB_ptr orb_ = CORBA::ORB::_nil();
};

const auto *const registered = ::testing::AddGlobalTestEnvironment(new OrbEnvironment);

}  // namespace
