// Small helpers for the device layer's own use of node maps.
#pragma once
#include <memory>
#include <string>
#include "genapi/NodeMapFactory.h"

namespace Quorvane {
namespace device {

using NodeMapHolder = std::unique_ptr<GenApi::NodeMap>;

// Loads a shipped description; on failure logs it and returns null with the
// reason in `error`.
NodeMapHolder LoadDescription(const char* description, GenApi::IPort* port, const std::string& deviceName,
                              std::string& error);

// Writes a feature the description may not have; a missing feature is skipped.
void SetIfPresent(const GenApi::INodeMap* map, const char* name, const std::string& value);
void SetIfPresent(const GenApi::INodeMap* map, const char* name, int64_t value);

// Reads a feature with a fallback for a missing or unreadable one.
int64_t IntOr(const GenApi::INodeMap* map, const char* name, int64_t fallback);
double FloatOr(const GenApi::INodeMap* map, const char* name, double fallback);
std::string StringOr(const GenApi::INodeMap* map, const char* name, const std::string& fallback);

} // namespace device
} // namespace Quorvane
