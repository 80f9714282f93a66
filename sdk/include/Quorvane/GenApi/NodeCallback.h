// Node callbacks: the callback base the node map calls when a node changes, and
// the helpers that wrap a function object into one and register it.
#pragma once
#include <exception>
#include <type_traits>
#include "Interfaces.h"
#include "../Exception.h"

namespace Quorvane {
namespace GenApi {

class QUORVANE_API CNodeCallback {
public:
    CNodeCallback(INode* pNode, ECallbackType CallbackType) : m_pNode(pNode), m_CallbackType(CallbackType) {}
    virtual ~CNodeCallback() {}
    // Called by the node map when the node changed, once for each callback type.
    virtual void operator()(ECallbackType CallbackType) const = 0;
    // Deletes the callback object.
    virtual void Destroy() = 0;
    INode* GetNode() { return m_pNode; }
    ECallbackType GetCallbackType() { return m_CallbackType; }

protected:
    INode* m_pNode;
    ECallbackType m_CallbackType;
};

// Calls a function object with the node.
template <class Function>
class Function_NodeCallback : public CNodeCallback {
public:
    Function_NodeCallback(INode* pNode, const Function& function, ECallbackType CallbackType)
        : CNodeCallback(pNode, CallbackType), m_pFunction(function) {}
    void operator()(ECallbackType CallbackType) const override {
        if (CallbackType != m_CallbackType) return;
        // Function objects that can be empty (std::function, pointers) are skipped when empty.
        if constexpr (std::is_constructible_v<bool, const Function&>) {
            if (!static_cast<bool>(m_pFunction)) return;
        }
        m_pFunction(m_pNode);
    }
    void Destroy() override { delete this; }

private:
    const Function m_pFunction;
    Function_NodeCallback& operator=(const Function_NodeCallback&) = delete;
};

// Calls a member function of a client object with the node.
template <class Client, class Member>
class Member_NodeCallback : public CNodeCallback {
public:
    Member_NodeCallback(INode* pNode, Client& client, Member member, ECallbackType CallbackType)
        : CNodeCallback(pNode, CallbackType), m_Client(client), m_pMemberFunc(member) {}
    void operator()(ECallbackType CallbackType) const override {
        if (m_pMemberFunc && CallbackType == m_CallbackType) (m_Client.*m_pMemberFunc)(m_pNode);
    }
    void Destroy() override { delete this; }

private:
    Client& m_Client;
    Member m_pMemberFunc;
    Member_NodeCallback& operator=(const Member_NodeCallback&) = delete;
};

namespace detail {
// Registers a callback made for the registration; a refused one is destroyed.
// Its destruction runs the user's code (the function object's destructor), so
// it comes after the failure is recorded and its handler has ended: a thread
// that code ends (a runtime it calls into may end it) is then inside no catch
// handler. A thread ended inside RegisterCallback is passed on untouched.
inline CallbackHandleType RegisterOwned(INode* pNode, CNodeCallback* pCallback) {
    std::exception_ptr failure;
    try {
        return pNode->RegisterCallback(pCallback);
    } catch (...) {
        if (!std::current_exception()) throw;  // a thread's end, no exception
        failure = std::current_exception();
    }
    pCallback->Destroy();
    std::rethrow_exception(failure);
}
} // namespace detail

// Registers a function object on a node; returns the registration's handle.
template <class Function>
CallbackHandleType Register(INode* pNode, Function function, ECallbackType CallbackType = cbPostInsideLock) {
    if (!pNode) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Cannot register a callback on a null node");
    return detail::RegisterOwned(pNode, new Function_NodeCallback<Function>(pNode, function, CallbackType));
}

// Registers a member function of a client object on a node.
template <class Client, class Member>
CallbackHandleType Register(INode* pNode, Client& client, Member member, ECallbackType CallbackType = cbPostInsideLock) {
    if (!pNode) QUOR_THROW(GENICAM_ERR_INVALID_ARGUMENT, "Cannot register a callback on a null node");
    return detail::RegisterOwned(pNode, new Member_NodeCallback<Client, Member>(pNode, client, member, CallbackType));
}

// Removes the registration the handle names and destroys its callback object.
// Throws GENICAM_ERR_INVALID_ARGUMENT for a handle that names no registration.
QUORVANE_API void Deregister(CallbackHandleType hCallback);

} // namespace GenApi
} // namespace Quorvane
