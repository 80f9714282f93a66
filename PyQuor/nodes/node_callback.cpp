// NodeCallback's registrations, and the function object the SDK calls.
#include "node_callback.h"

#include <functional>
#include <string>

#include "director.h"
#include "sdk_all.h"

using Quorvane::GenApi::INode;

void NodeCallback::AddCallbackAddr(intptr_t handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    callbackAddrList.push_back(static_cast<long>(handle));
}

intptr_t NodeCallback::GetCallbackAddr() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (callbackAddrList.empty())
        throw Quorvane::Exception(5424, "PyQuor_wrap", "GetCallbackAddr", __DATE__, __TIME__,
                                  "Callback function already deregistered.", Quorvane::QUORVANE_ERR_NOT_INITIALIZED);
    intptr_t handle = callbackAddrList.back();
    callbackAddrList.pop_back();
    return handle;
}

void NodeCallback::DeregisterAll() noexcept {
    std::vector<long> handles;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        handles.swap(callbackAddrList);
    }
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
        try {
            Quorvane::GenApi::Deregister(*it);
        } catch (...) {
            // The registration is gone already (its node map was destroyed).
        }
    }
}

namespace {

// The failure of a Python callback on a thread Python does not know: its
// text goes to sys.unraisablehook, with the callback object as the place.
void report_unraisable(const NodeCallback* callback, const char* text) {
    rt::PythonEntry entry;
    if (!entry.entered()) return;
    PyErr_SetString(PyExc_RuntimeError, text);
    auto* director = dynamic_cast<const Swig::Director*>(callback);
    PyObject* self = director ? director->swig_get_self() : nullptr;
    PyErr_WriteUnraisable(self && Py_REFCNT(self) > 0 ? self : Py_None);
}

}  // namespace

void NodeCallback::Fire(INode* node) {
    bool failed = false;
    std::string failure;
    try {
        CallbackFunction(node);
    } catch (const Swig::DirectorException& e) {
        // A thread with a Python thread state made the change through a
        // wrapper (or Python code called the SDK): the failure goes back
        // to it. An SDK thread would end in the SDK's hands.
        if (PyGILState_GetThisThreadState()) throw;
        failed = true;
        failure = e.what();
    }
    // Reported after the handler: taking the lock may end the thread.
    if (failed) report_unraisable(this, failure.c_str());
}

void RegisterNodeCallback(INode* pNode, NodeCallback& f) {
    NodeCallback* target = &f;
    std::function<void(INode*)> call = [target](INode* node) { target->Fire(node); };
    Quorvane::GenApi::CallbackHandleType handle =
        Quorvane::GenApi::Register(pNode, call, Quorvane::GenApi::cbPostInsideLock);
    f.AddCallbackAddr(handle);
}

void DeregisterNodeCallback(NodeCallback& f) { Quorvane::GenApi::Deregister(f.GetCallbackAddr()); }
