// SDK-internal access to node maps for the device layer: loading the shipped
// device descriptions and reading and writing features by name cheaply.
// Exported only so that the library's own tests can reach it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include "Quorvane/GenApi/GenApi.h"

namespace Quorvane {
namespace GenApi {
namespace Sdk {

// Names of the shipped descriptions (files sdk/share/descriptions/<name>.xml).
inline constexpr const char* kCameraDescription = "Camera";
inline constexpr const char* kSystemDescription = "TLSystem";
inline constexpr const char* kInterfaceDescription = "TLInterface";
inline constexpr const char* kDeviceDescription = "TLDevice";
inline constexpr const char* kStreamDescription = "TLStream";

// Loads the named shipped description into a new node map on the heap, owned by
// the caller (delete it when done; nodes handed out die with it). pPort, when
// not null, is connected to the description's port (if it has one) and backs
// its register nodes; it must outlive the node map. The result also implements INodeMapDyn.
// Throws GENICAM_ERR_RUN_TIME for an unknown name or a broken file.
QUORVANE_API NodeMap* LoadNodeMap(const std::string& description, IPort* pPort, const std::string& deviceName = "Device");

// The same from description text (plain XML).
QUORVANE_API NodeMap* LoadNodeMapFromString(const std::string& xml, IPort* pPort, const std::string& deviceName = "Device");

// One feature of a node map, resolved once for cheap repeated use by SDK code.
// Reads and writes take the node map's lock, skip the access-mode test (SDK
// code may write read-only features, such as statistics, and read locked ones)
// but keep range checks, and fire the node callbacks of what they change.
// Selected features read and write the value of the current selector setting.
// A Feature keeps its node alive; it may outlive the node map (then it only
// refuses: GENICAM_ERR_ACCESS).
class QUORVANE_API Feature {
public:
    Feature() = default;
    bool IsValid() const { return m_impl != nullptr; }
    explicit operator bool() const { return IsValid(); }

    // Integer, boolean (0/1), enumeration (entry value) and float (truncated) nodes.
    int64_t GetInt() const;
    // Float and integer nodes.
    double GetFloat() const;
    bool GetBool() const;
    // String nodes; enumerations give the current entry's name; others their text form.
    std::string GetString() const;

    void SetInt(int64_t value) const;
    void SetFloat(double value) const;
    void SetBool(bool value) const;
    // String nodes; enumerations take an entry name; others parse their text form.
    void SetString(const std::string& value) const;

    // The node itself, for everything else.
    INode* GetNode() const;

    explicit Feature(std::shared_ptr<Node::NodeImpl> impl) : m_impl(std::move(impl)) {}

private:
    std::shared_ptr<Node::NodeImpl> m_impl;
};

// The feature of that name, or an invalid Feature when the node map has none.
QUORVANE_API Feature FindFeature(const INodeMap& nodeMap, const std::string& name);

// Runs handler each time the named command node is executed (by anyone), under
// the node map's lock, before the node callbacks fire; an exception it throws
// leaves Execute. Replaces an earlier handler; an empty function removes it.
// Throws GENICAM_ERR_INVALID_ARGUMENT when the node is not a command.
QUORVANE_API void SetCommandHandler(const INodeMap& nodeMap, const std::string& name, std::function<void()> handler);

// Runs hook after the named value node has been written by a user (not through
// a Feature), under the node map's lock. Same replacement rules.
QUORVANE_API void SetWriteHook(const INodeMap& nodeMap, const std::string& name, std::function<void()> hook);

} // namespace Sdk
} // namespace GenApi
} // namespace Quorvane
