// The master the tests of this process share (see RosTestMain.cpp).
#ifndef RANGEFINDER_TESTS_ROS_ROSTESTMAIN_H
#define RANGEFINDER_TESTS_ROS_ROSTESTMAIN_H

#include "RosMaster.h"

namespace rftest {

const RosMaster &master();

}  // namespace rftest

#endif
