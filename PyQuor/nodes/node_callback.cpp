// NodeCallback's registrations, and the function object the SDK calls.
#include "node_callback.h"

#include <functional>
#include <string>

#include "director.h"
#include "sdk_all.h"

using Quorvane::GenApi::INode;

struct NodeCallback::Calls {
    std::mutex lock;
    NodeCallback* target;
    int running = 0;        // calls inside target's Fire
    bool released = false;  // deleted: no call starts, the last one running frees target

    explicit Calls(NodeCallback* t) : target(t) {}

    // Runs one call of a registration, unless the object is deleted. The last
    // call of an object deleted meanwhile frees it, once the call has ended
    // and on the normal path (its destructor asks for the interpreter lock):
    // a failure of the call is thrown on after that. Should the end of the
    // program end this thread inside the call, the unwinding only counts the
    // call out (the object, when deleted meanwhile, is left).
    void Run(INode* node) {
        NodeCallback* t;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (released) return;
            t = target;
            ++running;
        }
        struct Leave {
            Calls& calls;
            bool left = false;
            ~Leave() {
                if (left) return;
                std::lock_guard<std::mutex> guard(calls.lock);
                --calls.running;
            }
        } leave{*this};
        std::exception_ptr failure = rt::caught([&] { t->Fire(node); });
        bool last;
        {
            std::lock_guard<std::mutex> guard(lock);
            last = --running == 0 && released;
        }
        leave.left = true;
        if (last) rt::destroy(t);
        if (failure) std::rethrow_exception(failure);
    }

    // The object is deleted: true when no call runs it (the caller frees it
    // now); otherwise the last call frees it.
    bool Release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        return running == 0;
    }
};

NodeCallback::NodeCallback() : m_calls(std::make_shared<Calls>(this)) {}

NodeCallback::~NodeCallback() = default;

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

std::exception_ptr NodeCallback::DeregisterEach() noexcept {
    std::vector<long> handles;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        handles.swap(callbackAddrList);
    }
    std::exception_ptr refused;
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
        try {
            Quorvane::GenApi::Deregister(*it);
        } catch (const Quorvane::Exception& e) {
            // Refused waits still removed their registration; any other
            // failure means it is gone already (its node map was destroyed).
            if (e.GetError() == Quorvane::GENICAM_ERR_ACCESS && !refused) refused = std::current_exception();
        } catch (const std::exception&) {
            // Gone already, as above.
        }
    }
    return refused;
}

void NodeCallback::DeregisterAll() noexcept { (void)DeregisterEach(); }

void DeleteNodeCallback(NodeCallback* f) {
    std::exception_ptr refused = f->DeregisterEach();
    if (f->m_calls->Release()) rt::destroy(f);
    if (refused) std::rethrow_exception(refused);
}

namespace {

// The failure of a Python callback on a thread Python does not know: its
// text goes to sys.unraisablehook, with the callback object as the place.
void report_unraisable(const NodeCallback* callback, const char* text) {
    rt::PythonLock entry(rt::Take::callback);
    if (!entry.held()) return;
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
        if (rt::python_thread()) throw;
        failed = true;
        failure = e.what();
    }
    // Reported after the handler, outside which the lock is taken.
    if (failed) report_unraisable(this, failure.c_str());
}

void RegisterNodeCallback(INode* pNode, NodeCallback& f) {
    std::shared_ptr<NodeCallback::Calls> calls = f.m_calls;
    std::function<void(INode*)> call = [calls](INode* node) { calls->Run(node); };
    Quorvane::GenApi::CallbackHandleType handle =
        Quorvane::GenApi::Register(pNode, call, Quorvane::GenApi::cbPostInsideLock);
    f.AddCallbackAddr(handle);
}

void DeregisterNodeCallback(NodeCallback& f) { Quorvane::GenApi::Deregister(f.GetCallbackAddr()); }
