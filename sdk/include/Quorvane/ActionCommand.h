// One device's answer to an action command.
#pragma once
#include "QuorDefs.h"

namespace Quorvane {

struct ActionCommandResult {
    unsigned int DeviceAddress;
    ActionCommandStatus Status;
};

} // namespace Quorvane
