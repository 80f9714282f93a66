/*
 * Wraps node-map access so the device layer never sees its exceptions. LoadDescription turns a
 * load failure into a null holder, a logged error and a message in the caller's string. The
 * setters and the Or readers all pass through WithFeature, which treats a null map, a missing
 * feature and any std::exception alike by returning the fallback. The setters discard that result,
 * so a failed write goes unnoticed.
 */
#include "device/DeviceInternal.h"

namespace Quorvane {
namespace device {

using GenApi::Sdk::Feature;
using GenApi::Sdk::FindFeature;

NodeMapHolder LoadDescription(const char* description, GenApi::IPort* port, const std::string& deviceName,
                              std::string& error) {
    try {
        return NodeMapHolder(GenApi::Sdk::LoadNodeMap(description, port, deviceName));
    } catch (const std::exception& e) {
        error = std::string("The description '") + description + "' could not be loaded: " + e.what();
        Log(LOG_LEVEL_ERROR, "Quorvane.Device", error);
        return nullptr;
    }
}

namespace {
// Runs fn on the feature when the node map has it; any failure gives fallback.
template <class T, class Fn>
T WithFeature(const GenApi::INodeMap* map, const char* name, T fallback, Fn fn) {
    try {
        // A null map yields an empty Feature, so fn is never called.
        Feature f = map ? FindFeature(*map, name) : Feature();
        return f ? fn(f) : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}
} // namespace

void SetIfPresent(const GenApi::INodeMap* map, const char* name, const std::string& value) {
    // The comma expression performs the set and returns 0, letting the setters share the
    // value-returning WithFeature.
    WithFeature(map, name, 0, [&](const Feature& f) { return f.SetString(value), 0; });
}

void SetIfPresent(const GenApi::INodeMap* map, const char* name, int64_t value) {
    WithFeature(map, name, 0, [&](const Feature& f) { return f.SetInt(value), 0; });
}

void SetFloatIfPresent(const GenApi::INodeMap* map, const char* name, double value) {
    WithFeature(map, name, 0, [&](const Feature& f) { return f.SetFloat(value), 0; });
}

int64_t IntOr(const GenApi::INodeMap* map, const char* name, int64_t fallback) {
    return WithFeature(map, name, fallback, [](const Feature& f) { return f.GetInt(); });
}

double FloatOr(const GenApi::INodeMap* map, const char* name, double fallback) {
    return WithFeature(map, name, fallback, [](const Feature& f) { return f.GetFloat(); });
}

std::string StringOr(const GenApi::INodeMap* map, const char* name, const std::string& fallback) {
    return WithFeature(map, name, fallback, [](const Feature& f) { return f.GetString(); });
}

} // namespace device
} // namespace Quorvane
