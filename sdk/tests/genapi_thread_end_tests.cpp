// A thread ended inside the user's code that the node layer calls (a port, a
// callback object): a runtime the code calls into may end the thread (a forced
// unwinding, as an interpreter does to a thread that asks for its lock once it
// finalises). The unwinding passes every frame of the SDK and the process goes
// on. A fault ends the process, so each scenario runs in a process of its own.
#include <pthread.h>

#include <atomic>
#include <functional>
#include <thread>

#include "device_test_util.h"
#include "genapi_test_util.h"

using namespace genapi_test;
using quortest::Require;

namespace {

// Runs fn on a thread of its own; true when fn returned, false when the
// thread ended inside it.
bool ReturnsOnItsOwnThread(const std::function<void()>& fn) {
    bool returned = false;
    std::thread([&] {
        fn();
        returned = true;
    }).join();
    return returned;
}

const char* const kEnumOnAPort =
    "<IntReg Name=\"ModeReg\"><Address>0x10</Address><Length>4</Length><pPort>Device</pPort>"
    "<Cachable>NoCache</Cachable></IntReg>"
    "<Enumeration Name=\"Mode\"><EnumEntry Name=\"First\"><Value>0</Value></EnumEntry>"
    "<EnumEntry Name=\"Second\"><Value>1</Value></EnumEntry><pValue>ModeReg</pValue></Enumeration>";

// A port whose reads end the reading thread once armed.
struct EndingPort : MemoryPort {
    std::atomic<bool> armed{false};
    void Read(void* buffer, int64_t address, int64_t length) override {
        if (armed.exchange(false)) quortest::EndThisThread();
        MemoryPort::Read(buffer, address, length);
    }
};

// The typed enumeration test hook reads its node (the user's port) inside a
// catch (...) that must pass the end on.
void EndInsideATypedEnumerationRead() {
    EndingPort port;
    port.bytes[0x10] = 1;
    const std::string xml = Description(kEnumOnAPort);
    auto* map = reinterpret_cast<INodeMap*>(quorvane_sim_node_map(xml.c_str()));
    Require(map != nullptr, "the description does not load");
    Require(map->Connect(&port, "Device"), "the port does not connect");
    auto* mode = dynamic_cast<IEnumeration*>(map->GetNode("Mode"));
    Require(mode != nullptr, "no enumeration node");
    // The hook's typed node maps no values (its reads give -1), but it reads the port.
    const uintptr_t typed = quorvane_sim_enum_reference(reinterpret_cast<uintptr_t>(map->GetNode("Mode")));
    Require(typed != 0, "no typed enumeration node");
    port.armed = true;
    Require(!ReturnsOnItsOwnThread([&] { quorvane_sim_typed_enum_value(typed); }),
            "the read returned: the thread's end was kept inside the SDK");
    Require(!port.armed.load(), "the typed node's read did not reach the port");
    Require(mode->GetIntValue() == 1, "the node map is not usable after the ended read");
}

// A callback object whose destruction ends the thread (it lets go of what the
// runtime keeps for it, which may end the thread).
class EndsWhenDestroyed : public CNodeCallback {
public:
    // Of no callback type: a registration refuses it.
    EndsWhenDestroyed(INode* node, std::atomic<int>* destroyed)
        : CNodeCallback(node, static_cast<ECallbackType>(7)), m_destroyed(destroyed) {}
    void operator()(ECallbackType) const override {}
    void Destroy() override {
        ++*m_destroyed;
        delete this;
        quortest::EndThisThread();
    }

private:
    std::atomic<int>* m_destroyed;
};

// A refused registration destroys its callback object once the failure is
// recorded, outside the catch handler: the thread's end then meets no
// exception being handled.
void EndInsideARefusedRegistrationsDestroy() {
    std::unique_ptr<NodeMap> map = Load("<Integer Name=\"A\"><Value>1</Value></Integer>");
    INode* node = map->GetNode("A");
    std::atomic<int> destroyed{0};
    Require(!ReturnsOnItsOwnThread([&] { detail::RegisterOwned(node, new EndsWhenDestroyed(node, &destroyed)); }),
            "the registration returned");
    Require(destroyed.load() == 1, "the refused callback object was destroyed " + std::to_string(destroyed.load()) + " times");
}

} // namespace

TEST(NodeLayerThreadEnd, AThreadEndedInsideAUserPortReadPassesTheTestHooks) {
    EXPECT_ALONE(EndInsideATypedEnumerationRead);
}

TEST(NodeLayerThreadEnd, AThreadEndedInsideARefusedCallbacksDestructionPassesTheRegistration) {
    EXPECT_ALONE(EndInsideARefusedRegistrationsDestroy);
}
