#include "device/NodeUtil.h"
#include "device/Events.h"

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
template <class Fn>
auto WithFeature(const GenApi::INodeMap* map, const char* name, Fn fn) {
    Feature f = map ? FindFeature(*map, name) : Feature();
    return fn(f);
}
} // namespace

void SetIfPresent(const GenApi::INodeMap* map, const char* name, const std::string& value) {
    WithFeature(map, name, [&](const Feature& f) {
        try {
            if (f) f.SetString(value);
        } catch (const std::exception&) {
        }
        return 0;
    });
}

void SetIfPresent(const GenApi::INodeMap* map, const char* name, int64_t value) {
    WithFeature(map, name, [&](const Feature& f) {
        try {
            if (f) f.SetInt(value);
        } catch (const std::exception&) {
        }
        return 0;
    });
}

int64_t IntOr(const GenApi::INodeMap* map, const char* name, int64_t fallback) {
    return WithFeature(map, name, [&](const Feature& f) {
        try {
            return f ? f.GetInt() : fallback;
        } catch (const std::exception&) {
            return fallback;
        }
    });
}

double FloatOr(const GenApi::INodeMap* map, const char* name, double fallback) {
    return WithFeature(map, name, [&](const Feature& f) {
        try {
            return f ? f.GetFloat() : fallback;
        } catch (const std::exception&) {
            return fallback;
        }
    });
}

std::string StringOr(const GenApi::INodeMap* map, const char* name, const std::string& fallback) {
    return WithFeature(map, name, [&](const Feature& f) {
        try {
            return f ? f.GetString() : fallback;
        } catch (const std::exception&) {
            return fallback;
        }
    });
}

} // namespace device
} // namespace Quorvane
