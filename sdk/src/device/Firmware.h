// What the firmware updater library may do to the simulated cameras.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "Quorvane/QuorDefs.h"

namespace Quorvane {
namespace device {

struct FirmwareTarget {
    uint64_t serial;
    std::string model;
    std::string version;
    bool inUse; // initialised, or images of it still held
};

// The cameras present now.
QUORVANE_API std::vector<FirmwareTarget> ListFirmwareTargets();
// Installs a new firmware version on the camera; throws QUORVANE_ERR_INVALID_ID
// when it is no longer present and QUORVANE_ERR_BUSY when it is in use.
QUORVANE_API void InstallFirmware(uint64_t serial, const std::string& version);

} // namespace device
} // namespace Quorvane
