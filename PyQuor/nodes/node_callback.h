// NodeCallback: the module's own callback class. A Python subclass implements
// CallbackFunction(node); RegisterNodeCallback attaches an object to a node of
// the SDK, which calls it (inside its node-map lock, on whatever thread changed
// the node) until DeregisterNodeCallback removes the registration again.
#pragma once
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace Quorvane {
namespace GenApi {
class INode;
}  // namespace GenApi
}  // namespace Quorvane

class NodeCallback {
public:
    NodeCallback(const NodeCallback&) = delete;
    NodeCallback& operator=(const NodeCallback&) = delete;
    NodeCallback();
    // Frees the list; DeregisterAll, which the directors call first, has
    // removed what it held.
    virtual ~NodeCallback();

    // Called with the node whose callback fired.
    virtual void CallbackFunction(Quorvane::GenApi::INode* node) = 0;

    // Appends the handle of a new registration (the newest last).
    void AddCallbackAddr(intptr_t handle);
    // Removes and returns the newest handle; throws the SDK's exception
    // (QUORVANE_ERR_NOT_INITIALIZED) when there is none.
    intptr_t GetCallbackAddr();

    // What a registration calls: CallbackFunction, and on a thread Python
    // has no state for (an SDK thread) a failure of the Python method is
    // reported as unraisable instead of being thrown into the SDK's thread.
    void Fire(Quorvane::GenApi::INode* node);

    // Removes every registration still listed, newest first. The SDK's
    // Deregister waits for calls of the registration that are running on
    // other threads (they run inside the node map's lock), so once this
    // returns no thread calls the object again. Call without the
    // interpreter lock.
    void DeregisterAll() noexcept;

    // The calls of an object's registrations, which the SDK's function
    // objects share with it: a call in progress keeps the object alive.
    struct Calls;

private:
    friend void RegisterNodeCallback(Quorvane::GenApi::INode*, NodeCallback&);
    friend void DeleteNodeCallback(NodeCallback*);
    // DeregisterAll, giving the first refusal of the SDK to wait for a call
    // (GENICAM_ERR_ACCESS: the call runs on a thread that waits for this one).
    std::exception_ptr DeregisterEach() noexcept;

    std::mutex m_lock;  // registrations may change on several threads at once
    std::vector<long> callbackAddrList;
    std::shared_ptr<Calls> m_calls;
};

// Registers f on pNode (callbacks inside the node map's lock) and appends the
// handle to f's list.
void RegisterNodeCallback(Quorvane::GenApi::INode* pNode, NodeCallback& f);
// Removes the newest registration of f.
void DeregisterNodeCallback(NodeCallback& f);
// Destroys f (its delete_ function): every registration is removed first and
// its calls on other threads waited for. When the SDK refuses such a wait
// (the call waits for this thread: waiting would deadlock), f is freed by
// that call when it ends, and the refusal is thrown after the registrations
// are gone; a call running on this thread (f deleted from its own callback)
// frees f when it returns.
void DeleteNodeCallback(NodeCallback* f);
