// The transport-layer feature sets (TransportLayerSystem, TransportLayerInterface,
// TransportLayerDevice, TransportLayerStream) and the live values of the
// transport-layer node maps that are not statistics of a stream: the system's
// interface list, an interface's addressing and device list, and a device's
// addressing and access status.
#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include "Quorvane/Camera.h"
#include "Quorvane/Exception.h"
#include "Quorvane/IInterface.h"
#include "Quorvane/ISystem.h"
#include "core/CoreInternal.h"
#include "device/CameraData.h"
#include "device/DeviceInternal.h"

namespace Quorvane {

// ---------------------------------------------------------------- the sets

namespace {

// The node class a member of each node interface is bound through: a reference
// to a node of the node map.
template <class I> struct NodeOf;
template <> struct NodeOf<GenApi::IString> { using type = GenApi::CStringRef; };
template <> struct NodeOf<GenApi::IInteger> { using type = GenApi::CIntegerRef; };
template <> struct NodeOf<GenApi::IBoolean> { using type = GenApi::CBooleanRef; };
template <> struct NodeOf<GenApi::ICommand> { using type = GenApi::CCommandRef; };
template <class E> struct NodeOf<GenApi::IEnumerationT<E>> { using type = GenApi::CFeatureEnumerationT<E>; };

// Points a member's node at the feature of that name in the map; a feature the
// map lacks (or has as another kind of node) leaves it referring to nothing.
template <class N> void Refer(N& node, GenApi::INodeMap& map, const char* name) {
    node.SetReference(map.GetNode(name));
}
template <class E> void Refer(GenApi::CFeatureEnumerationT<E>& node, GenApi::INodeMap& map, const char*) {
    node.Bind(&map);
}

// A set's nodes, bound to the map: the map is required.
template <class Nodes> Nodes* NewNodes(GenApi::INodeMap* map, const char* set) {
    if (!map) {
        std::string text = std::string("A ") + set + " is made over a node map; none was given.";
        QUOR_THROW(QUORVANE_ERR_INVALID_PARAMETER, text.c_str());
    }
    auto nodes = std::make_unique<Nodes>();
    nodes->Bind(*map);
    return nodes.release();
}

} // namespace

#define QUOR_TL_NODE(Interface, Name) NodeOf<Interface>::type Name;
#define QUOR_TL_REFER(Interface, Name) Refer(Name, map, #Name);
#define QUOR_TL_INIT(Interface, Name) , Name(m_pNodes->Name)

// One set: its nodes (one per member, in member order), its constructors, the
// owner's binding and the destructor; live sets are counted.
#define QUOR_DEFINE_TL_SET(Class, MEMBERS)                                                      \
    struct Class::Nodes {                                                                       \
        MEMBERS(QUOR_TL_NODE)                                                                   \
        void Bind(GenApi::INodeMap& map) { MEMBERS(QUOR_TL_REFER) }                             \
    };                                                                                          \
    Class::Class() : m_pNodes(new Nodes) MEMBERS(QUOR_TL_INIT) { core::Born(core::Live::Class); } \
    Class::Class(GenApi::INodeMap* nodeMapTLDevice)                                             \
        : m_pNodes(NewNodes<Nodes>(nodeMapTLDevice, #Class)) MEMBERS(QUOR_TL_INIT) {            \
        core::Born(core::Live::Class);                                                          \
    }                                                                                           \
    Class::~Class() {                                                                           \
        delete m_pNodes;                                                                        \
        core::Died(core::Live::Class);                                                          \
    }                                                                                           \
    Class& Class::operator=(GenApi::INodeMap& nodeMapTLDevice) {                                \
        m_pNodes->Bind(nodeMapTLDevice);                                                        \
        return *this;                                                                           \
    }

QUOR_DEFINE_TL_SET(TransportLayerSystem, QUOR_TL_SYSTEM_MEMBERS)
QUOR_DEFINE_TL_SET(TransportLayerInterface, QUOR_TL_INTERFACE_MEMBERS)
QUOR_DEFINE_TL_SET(TransportLayerDevice, QUOR_TL_DEVICE_MEMBERS)
QUOR_DEFINE_TL_SET(TransportLayerStream, QUOR_TL_STREAM_MEMBERS)

#undef QUOR_DEFINE_TL_SET
#undef QUOR_TL_NODE
#undef QUOR_TL_REFER
#undef QUOR_TL_INIT

// ---------------------------------------------------------------- live values

namespace device {

namespace {
using GenApi::Sdk::Feature;
using GenApi::Sdk::FindFeature;

constexpr int64_t kMacBase = 0x02005A000000;   // locally administered, the simulation's prefix
constexpr int64_t kSubnetMask = 0xFFFFFF00;

// 169.254.<interface>.1: the host's side of an interface's link-local subnet.
int64_t InterfaceAddress(unsigned index) { return (169LL << 24) | (254LL << 16) | (int64_t(index) << 8) | 1; }

// Writes a list whose entries a selector chooses: inside Fill, Select(i) sets
// the selector to entry i (false when it cannot) and Set writes a feature of
// that entry; the selector is put back where it was (within the list)
// afterwards. The list's length is set first, as the selector's maximum
// follows it. Putting the selector back runs its node callbacks, so no
// destructor or catch handler does it: after a failed write it is done once
// the failure is recorded, and a thread ended inside a write (by a runtime a
// node callback called into) is let go without it.
class SelectedList {
public:
    SelectedList(const GenApi::INodeMap* map, const char* selector, size_t count)
        : m_map(map), m_last(count ? static_cast<int64_t>(count) - 1 : 0) {
        try {
            m_selector = m_map ? FindFeature(*m_map, selector) : Feature();
            m_before = m_selector ? m_selector.GetInt() : 0;
        } catch (const std::exception&) {
            m_selector = Feature();
        }
    }
    template <class Write>
    void Fill(Write write) {
        std::exception_ptr failure;
        try {
            write();
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        Select(std::min(m_before, m_last));
        if (failure) std::rethrow_exception(failure);
    }
    bool Select(int64_t index) {
        try {
            if (m_selector) m_selector.SetInt(index);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    template <class T> void Set(const char* name, const T& value) { SetIfPresent(m_map, name, value); }

private:
    const GenApi::INodeMap* m_map;
    Feature m_selector;
    int64_t m_last;
    int64_t m_before = 0;
};

// The access status of a camera: open while this process has it initialised.
const char* AccessStatus(bool open) { return open ? "OpenReadWrite" : "ReadWrite"; }

const char* AccessStatus(const SimCamera& sim) {
    CameraPtr camera = sim.camera;
    const CameraData* d = camera.get() ? CameraData::Of(*camera.get()) : nullptr;
    if (!sim.present || !d) return "NoAccess";
    return AccessStatus(d->initialized.load(std::memory_order_acquire));
}

int64_t MacAddress(const SimCamera& sim) { return kMacBase | static_cast<int64_t>(sim.serial & 0xFFFFFF); }
} // namespace

void PublishDeviceTransportLayer(const SimCamera& sim, const GenApi::INodeMap* tlDevice) {
    if (!tlDevice) return;
    SetIfPresent(tlDevice, "GevDeviceMACAddress", MacAddress(sim));
    SetIfPresent(tlDevice, "GevDeviceSubnetMask", kSubnetMask);
    SetIfPresent(tlDevice, "GevDeviceGateway", int64_t(0));
    SetIfPresent(tlDevice, "GevDeviceIsWrongSubnet", int64_t(0));
    SetIfPresent(tlDevice, "DeviceInstanceId", sim.uniqueId);
    SetIfPresent(tlDevice, "DeviceLocation",
                 "sim/" + std::to_string(sim.interfaceIndex) + "/" + std::to_string(sim.serial));
    PublishDeviceAccess(tlDevice, false);
}

void PublishDeviceAccess(const GenApi::INodeMap* tlDevice, bool open) {
    SetIfPresent(tlDevice, "DeviceAccessStatus", std::string(AccessStatus(open)));
}

void PublishInterfaceTransportLayer(unsigned index, const GenApi::INodeMap* tlInterface) {
    if (!tlInterface) return;
    SetIfPresent(tlInterface, "GevInterfaceMACAddress", kMacBase | 0x000001 | (int64_t(index) << 16));
    SetIfPresent(tlInterface, "GevInterfaceSubnetIPAddress", InterfaceAddress(index));
    SetIfPresent(tlInterface, "GevInterfaceSubnetMask", kSubnetMask);
    SetIfPresent(tlInterface, "GevInterfaceGateway", int64_t(0));
}

void PublishInterfaceDevices(const GenApi::INodeMap* tlInterface,
                             const std::vector<std::shared_ptr<SimCamera>>& cameras) {
    if (!tlInterface) return;
    SetIfPresent(tlInterface, "DeviceCount", static_cast<int64_t>(cameras.size()));
    SelectedList list(tlInterface, "DeviceSelector", cameras.size());
    list.Fill([&] {
        for (size_t i = 0; i < cameras.size(); ++i) {
            const SimCamera& sim = *cameras[i];
            if (!list.Select(static_cast<int64_t>(i))) break;
            list.Set("DeviceID", sim.uniqueId);
            list.Set("DeviceVendorName", std::string(sim.model->vendor));
            list.Set("DeviceModelName", std::string(sim.model->name));
            list.Set("DeviceSerialNumber", sim.serialText);
            list.Set("DeviceAccessStatus", std::string(AccessStatus(sim)));
            list.Set("GevDeviceIPAddress", static_cast<int64_t>(sim.ipAddress));
            list.Set("GevDeviceSubnetMask", kSubnetMask);
            list.Set("GevDeviceGateway", int64_t(0));
            list.Set("GevDeviceMACAddress", MacAddress(sim));
        }
    });
}

void PublishSystemInterfaces(const GenApi::INodeMap* tlSystem, const std::vector<InterfacePtr>& interfaces) {
    if (!tlSystem) return;
    SetIfPresent(tlSystem, "InterfaceSelectorMax", static_cast<int64_t>(interfaces.empty() ? 0 : interfaces.size() - 1));
    SelectedList list(tlSystem, "InterfaceSelector", interfaces.size());
    list.Fill([&] {
        for (size_t i = 0; i < interfaces.size(); ++i) {
            const GenApi::INodeMap* own = nullptr;
            try {
                own = &interfaces[i]->GetTLNodeMap();
            } catch (const std::exception&) {
            }
            if (!list.Select(static_cast<int64_t>(i))) break;
            list.Set("InterfaceID", StringOr(own, "InterfaceID", ""));
            list.Set("InterfaceDisplayName", StringOr(own, "InterfaceDisplayName", ""));
            list.Set("GevInterfaceMACAddress", IntOr(own, "GevInterfaceMACAddress", 0));
            list.Set("GevInterfaceDefaultIPAddress", IntOr(own, "GevInterfaceSubnetIPAddress", 0));
            list.Set("GevInterfaceDefaultSubnetMask", IntOr(own, "GevInterfaceSubnetMask", 0));
            list.Set("GevInterfaceDefaultGateway", IntOr(own, "GevInterfaceGateway", 0));
        }
    });
}

} // namespace device
} // namespace Quorvane
