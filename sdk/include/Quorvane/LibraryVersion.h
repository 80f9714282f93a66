// Version of the SDK library as the system reports it.
#pragma once
#include "QuorDefs.h"

namespace Quorvane {

struct LibraryVersion {
    unsigned int major;
    unsigned int minor;
    unsigned int type;
    unsigned int build;
};

} // namespace Quorvane
