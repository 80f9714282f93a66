// Device-layer wrappers that fit no row: the event payload as a NumPy array,
// the console entry point of the firmware updater (a list of texts as an
// argument vector) and the installers of the updater's native callbacks.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "numpy_helpers.h"
#include "runtime.h"
#include "sdk_all.h"
#include "types_gen.h"

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

// A copy of the payload of the event being delivered to the handler, as a new
// one-dimensional uint8 array.
PyObject* _wrap_EventHandler_GetEventPayloadData(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                                  PyObject* kwnames) {
    static const char* const name = "EventHandler_GetEventPayloadData";
    static const rt::Arg self_arg = {rt::A_SELF, TI_p_Quorvane__EventHandler, "Quorvane::EventHandler *"};
    if (!rt::entry_check(name, nargs, kwnames, 1, 1)) return nullptr;
    PyObject* obj = args[0];
    rt::Slot self;
    void* cleanup = nullptr;
    size_t mark = rt::keepalive_mark();
    int failed = rt::convert_arg(name, self_arg, 1, obj, self, cleanup);
    rt::release_keepalive(mark);
    if (failed) return nullptr;
    auto* handler = static_cast<Quorvane::EventHandler*>(self.p);
    size_t size = 0;
    std::unique_ptr<void, FreeDeleter> copy;
    bool copied = rt::without_lock([&] {
        size = handler->GetEventPayloadDataSize();
        copy.reset(std::malloc(size ? size : 1));
        if (!copy)
            throw Quorvane::Exception(14, "SWIG/EventHandler", "Quorvane_EventHandler_GetEventPayloadData", __DATE__,
                                      __TIME__, "Unable to allocate memory.", Quorvane::QUORVANE_ERR_OUT_OF_MEMORY);
        if (size) std::memcpy(copy.get(), handler->GetEventPayloadData(), size);
    });
    if (!copied) return nullptr;
    PyObject* array = rt::new_u8_array(static_cast<long long>(size));
    if (array && size) std::memcpy(rt::array_data(array), copy.get(), size);
    return array;
}

// UpdateFirmwareConsole(args): the items of a list or tuple of texts become
// the updater's argument vector (None items stay null entries), ended by null.
PyObject* _wrap_UpdateFirmwareConsole(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const kBadArgs = "in method 'UpdateFirmwareConsole', argument 1 of type 'int ARGC, char **ARGV'";
    if (!rt::entry_check("UpdateFirmwareConsole", nargs, kwnames, 1, 1)) return nullptr;
    PyObject* list = args[0];
    if (!PyList_Check(list) && !PyTuple_Check(list)) {
        rt::set_error_msg(PyExc_TypeError, kBadArgs);
        return nullptr;
    }
    Py_ssize_t n = PySequence_Fast_GET_SIZE(list);
    std::vector<std::unique_ptr<char[]>> texts(static_cast<size_t>(n));
    std::vector<char*> argv(static_cast<size_t>(n) + 1, nullptr);
    for (Py_ssize_t i = 0; i < n; ++i) {
        char* text = nullptr;
        size_t size = 0;
        int alloc = 0;
        int code = rt::as_char_ptr_and_size(PySequence_Fast_GET_ITEM(list, i), &text, &size, &alloc);
        if (code != rt::OK) {
            rt::set_error_msg(PyExc_TypeError, kBadArgs);
            return nullptr;
        }
        if (alloc == rt::NEWOBJ) texts[i].reset(text);
        if (!text || size == 0) continue;
        if (alloc != rt::NEWOBJ) {
            texts[i].reset(new char[size]);
            std::memcpy(texts[i].get(), text, size);
        }
        argv[i] = texts[i].get();
    }
    int result = 0;
    if (!rt::without_lock([&] { result = ::UpdateFirmwareConsole(static_cast<unsigned int>(n), argv.data()); }))
        return nullptr;
    return PyLong_FromLong(result);
}

namespace {

// Installs a native callback of the updater from its address.
template <class Callback>
PyObject* set_callback(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       void (*install)(Callback)) {
    if (!rt::entry_check(name, nargs, kwnames, 1, 1)) return nullptr;
    void* address = PyLong_AsVoidPtr(args[0]);
    if (!address && PyErr_Occurred()) return nullptr;
    if (!rt::without_lock([&] { install(reinterpret_cast<Callback>(address)); })) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace

PyObject* _wrap_QuorUpdate_SetMsgCallback(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return set_callback<QuorUpdate::UpdatorMessageCallback>("QuorUpdate_SetMsgCallback", args, nargs, kwnames,
                                                            ::SetMessageCallback);
}

PyObject* _wrap_QuorUpdate_SetProgCallback(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return set_callback<QuorUpdate::UpdatorProgressCallback>("QuorUpdate_SetProgCallback", args, nargs, kwnames,
                                                             ::SetProgressCallback);
}
