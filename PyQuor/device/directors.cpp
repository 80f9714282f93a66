// Forwarding of the device-layer director classes: each virtual method the SDK
// calls takes the interpreter lock (from any thread), converts its arguments,
// calls the Python method of the same name and converts the result back.
#include "directors.h"

#include <string>
#include <utility>
#include <vector>

#include "runtime.h"
#include "types_gen.h"

namespace rt {
// Same bracketing as in the wrappers: take a mark before a conversion, and hand it back
// afterwards.
void release_keepalive(size_t mark);
size_t keepalive_mark();
}  // namespace rt

namespace pyquor {

// Checked before any director takes the interpreter lock, since the lock must not be taken once
// finalization has begun. Py_IsFinalizing is public from Python 3.13; older versions have only the
// underscored call.
bool python_ready() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsInitialized() && !Py_IsFinalizing();
#else
    return Py_IsInitialized() && !_Py_IsFinalizing();
#endif
}

namespace {

// The failure of a Python method, as the text of the director method exception:
// "In method 'Name': ErrorType: message". Takes the pending error.
[[noreturn]] void method_failure(const char* name) {
    // Takes the pending error and normalizes it, so that value is an exception instance whose
    // str() is the message. For example, ValueError('bad') raised in OnImageEvent gives "In method
    // 'OnImageEvent': ValueError: bad".
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    std::string text = "In method '";
    text += name;
    text += "': ";
    // A missing type, or a name that cannot be read, leaves the text with only the method part or
    // with "<unknown>".
    if (type) {
        PyObject* tname = PyObject_GetAttrString(type, "__name__");
        const char* s = tname ? PyUnicode_AsUTF8(tname) : nullptr;
        text += s ? s : "<unknown>";
        Py_XDECREF(tname);
    }
    if (value) {
        PyObject* str = PyObject_Str(value);
        const char* s = str ? PyUnicode_AsUTF8(str) : nullptr;
        text += ": ";
        text += s ? s : "<unprintable>";
        Py_XDECREF(str);
    }
    // Clears the Python error and drops all three references before the C++ exception is raised,
    // so no Python error stays pending while that exception travels through SDK code.
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    Swig::DirectorMethodException::raise(text.c_str());
    __builtin_unreachable();
}

// Interned method names, made once each (looked up with the lock held).
PyObject* method_name(const char* name) {
    // Keyed by the name's pointer, not its text; callers pass string literals. The table is
    // allocated once and never destroyed, and access is serialized because every caller holds the
    // lock.
    static std::vector<std::pair<const char*, PyObject*>>* names = new std::vector<std::pair<const char*, PyObject*>>;
    for (const auto& entry : *names)
        if (entry.first == name) return entry.second;
    PyObject* text = PyUnicode_InternFromString(name);
    // A failed intern is not stored, so a later call tries again; this call returns null with the
    // Python error set.
    if (text) names->emplace_back(name, text);
    return text;
}

}  // namespace

// Takes over the references in args: Release drops them on every exit, whether return or throw.
// Returns a new reference, or null only when self is being torn down.
PyObject* forward(const Swig::Director* director, const char* cls, const char* name, PyObject** args, int nargs) {
    struct Release {
        PyObject** a;
        int n;
        ~Release() {
            for (int i = 0; i < n; ++i) Py_XDECREF(a[i]);
        }
    } release{args, nargs};
    // A null argument means its conversion failed and left a Python error pending. That error
    // becomes the director method exception.
    for (int i = 0; i < nargs; ++i)
        if (!args[i]) method_failure(name);
    PyObject* self = director->swig_get_self();
    // A subclass whose __init__ never ran the base constructor has no self to forward to.
    if (!self) {
        std::string text = "'self' uninitialized, maybe you forgot to call ";
        text += cls;
        text += ".__init__.";
        Swig::DirectorException::raise(text.c_str());
    }
    // The Python object is being torn down (its proxy died while the SDK still
    // had a call on its way): calling into it would bring it back to life.
    if (Py_REFCNT(self) <= 0) return nullptr;
    // Vectorcall layout: self first, then the arguments. Every caller passes zero or one argument,
    // so the four places suffice.
    PyObject* stack[4] = {self};
    for (int i = 0; i < nargs && i < 3; ++i) stack[i + 1] = args[i];
    PyObject* pyname = method_name(name);
    // A null pyname leaves the intern error pending, and method_failure reports it just like a
    // failed Python call.
    PyObject* result = pyname ? PyObject_VectorcallMethod(pyname, stack, nargs + 1, nullptr) : nullptr;
    if (!result) method_failure(name);
    return result;
}

}  // namespace pyquor

namespace {

using pyquor::forward;

// Wraps a heap copy made for one call. The Python argument owns it, so its lifetime follows that
// object.
PyObject* owned(void* p, swig_type_info* ty) { return rt::new_pointer_obj(p, ty, rt::POINTER_OWN); }

// A void method: nothing is checked of what Python returns.
void call_void(const Swig::Director* d, const char* cls, const char* name, PyObject** args, int nargs) {
    // The dying-object null from forward is tolerated, since Py_XDECREF does nothing on null.
    // Whatever Python returns is dropped unchecked.
    Py_XDECREF(forward(d, cls, name, args, nargs));
}

// A method with a result: the result object (never null).
PyObject* call_result(const Swig::Director* d, const char* cls, const char* name, PyObject** args, int nargs) {
    // A method that must produce a value cannot skip the call, so the dying-object case becomes a
    // director exception instead.
    PyObject* r = forward(d, cls, name, args, nargs);
    if (!r) Swig::DirectorException::raise("The Python object of this director is being destroyed.");
    return r;
}

// Clears the Python error left by the failed conversion. ERR_GENERIC is reported as a type error;
// any other code keeps its own error type.
[[noreturn]] void mismatch(int code, const char* text) {
    PyErr_Clear();
    Swig::DirectorTypeMismatchException::raise(rt::error_type(code == rt::ERR_GENERIC ? rt::ERR_TYPE : code), text);
    __builtin_unreachable();
}

// Used by every list method and every method with a result, which cannot silently skip the call
// the way the handler event methods do. The SDK caller gets an SDK exception with the abort code.
[[noreturn]] void interpreter_gone() {
    throw Quorvane::Exception(__LINE__, __FILE__, __func__, "Python is shutting down; the handler cannot be called.",
                              Quorvane::QUORVANE_ERR_ABORT);
}

// The object a Python override returned, as a copy of the SDK type behind `ty`.
template <class T>
T object_result(PyObject* r, swig_type_info* ty, const char* text) {
    // The value is copied out before the mark is released, so the copy does not depend on the
    // Python object r or on anything the conversion kept. A conversion that yields a null pointer
    // also counts as a mismatch.
    size_t mark = rt::keepalive_mark();
    void* p = nullptr;
    int code = rt::convert_ptr(r, &p, ty, 0);
    if (code != rt::OK || !p) {
        rt::release_keepalive(mark);
        mismatch(rt::ERR_TYPE, text);
    }
    T value(*static_cast<T*>(p));
    rt::release_keepalive(mark);
    return value;
}

// Python's result must convert to unsigned int. A negative or too-large number, or a non-integer,
// becomes a type mismatch exception.
unsigned int size_result(PyObject* r) {
    unsigned int v = 0;
    int code = rt::as_unsigned_int(r, &v);
    if (code != rt::OK) mismatch(code, "in output value of type 'unsigned int'");
    return v;
}

// Handlers leave the SDK's registries before any of their parts go away, so no
// SDK thread can call a method of a half-destroyed handler.
#define PYQUOR_HANDLER_DESTRUCTOR(Name) \
    SwigDirector_##Name::~SwigDirector_##Name() { DetachFromSDK(); }

}  // namespace

using swig::SwigVar_PyObject;

// ---------------------------------------------------------------------------
// Handlers

PYQUOR_HANDLER_DESTRUCTOR(ImageEventHandler)
PYQUOR_HANDLER_DESTRUCTOR(LoggingEventHandler)
PYQUOR_HANDLER_DESTRUCTOR(DeviceEventHandler)
PYQUOR_HANDLER_DESTRUCTOR(DeviceArrivalEventHandler)
PYQUOR_HANDLER_DESTRUCTOR(DeviceRemovalEventHandler)
PYQUOR_HANDLER_DESTRUCTOR(InterfaceEventHandler)

void SwigDirector_ImageEventHandler::OnImageEvent(Quorvane::ImagePtr image) {
    // Checked before ThreadBlock: once the interpreter is gone or finalizing, the event is dropped
    // without taking the lock.
    if (!pyquor::python_ready()) return;
    rt::ThreadBlock block;
    // The ImagePtr is copied to the heap so that Python can hold it after this call returns.
    PyObject* args[] = {owned(new Quorvane::ImagePtr(image), SWIGTYPE_p_Quorvane__ImagePtr)};
    call_void(this, "ImageEventHandler", "OnImageEvent", args, 1);
}

void SwigDirector_LoggingEventHandler::OnLogEvent(Quorvane::LoggingEventDataPtr eventPtr) {
    if (!pyquor::python_ready()) return;
    rt::ThreadBlock block;
    PyObject* args[] = {owned(new Quorvane::LoggingEventDataPtr(eventPtr), SWIGTYPE_p_Quorvane__LoggingEventDataPtr)};
    call_void(this, "LoggingEventHandler", "OnLogEvent", args, 1);
}

// The event name is passed as an owned gcstring object, not as Python text.
void SwigDirector_DeviceEventHandler::OnDeviceEvent(Quorvane::GenICam::gcstring eventName) {
    if (!pyquor::python_ready()) return;
    rt::ThreadBlock block;
    PyObject* args[] = {owned(new Quorvane::GenICam::gcstring(eventName), SWIGTYPE_p_Quorvane__GenICam__gcstring)};
    call_void(this, "DeviceEventHandler", "OnDeviceEvent", args, 1);
}

// Unlike the event methods, this has to return something, so a finalizing interpreter raises
// instead of returning.
uint64_t SwigDirector_DeviceEventHandler::GetDeviceEventId() const {
    if (!pyquor::python_ready()) interpreter_gone();
    rt::ThreadBlock block;
    SwigVar_PyObject r = call_result(this, "DeviceEventHandler", "GetDeviceEventId", nullptr, 0);
    unsigned long long v = 0;
    // A result that is not an integer in the uint64_t range is reported as a type mismatch.
    int code = rt::as_unsigned_long_long(r, &v);
    if (code != rt::OK) mismatch(code, "in output value of type 'uint64_t'");
    return v;
}

Quorvane::GenICam::gcstring SwigDirector_DeviceEventHandler::GetDeviceEventName() const {
    if (!pyquor::python_ready()) interpreter_gone();
    rt::ThreadBlock block;
    SwigVar_PyObject r = call_result(this, "DeviceEventHandler", "GetDeviceEventName", nullptr, 0);
    // Returns a copy of the gcstring held by the Python result.
    return object_result<Quorvane::GenICam::gcstring>(r, SWIGTYPE_p_Quorvane__GenICam__gcstring,
                                                      "in output value of type 'Quorvane::GenICam::gcstring'");
}

// The serial-number events of the arrival, removal and interface handlers.
#define PYQUOR_SERIAL_EVENT(Name, Method)                                     \
    void SwigDirector_##Name::Method(uint64_t serialNumber) {                 \
        if (!pyquor::python_ready()) return;                                  \
        rt::ThreadBlock block;                                                \
        PyObject* args[] = {PyLong_FromUnsignedLongLong(serialNumber)};       \
        call_void(this, #Name, #Method, args, 1);                             \
    }
// All four events take a serial number, which is passed to Python as an unsigned integer.
PYQUOR_SERIAL_EVENT(DeviceArrivalEventHandler, OnDeviceArrival)
PYQUOR_SERIAL_EVENT(DeviceRemovalEventHandler, OnDeviceRemoval)
PYQUOR_SERIAL_EVENT(InterfaceEventHandler, OnDeviceArrival)
PYQUOR_SERIAL_EVENT(InterfaceEventHandler, OnDeviceRemoval)
#undef PYQUOR_SERIAL_EVENT

// ---------------------------------------------------------------------------
// Lists

namespace {
// Builds the Python text from data and size rather than from a null-terminated string.
PyObject* serial_arg(const std::string& s) { return rt::from_char_ptr_and_size(s.data(), s.size()); }
// Gives a new Python int for a list index. A null result from failed creation is caught in
// forward.
PyObject* index_arg(unsigned int i) { return PyLong_FromUnsignedLong(i); }
}  // namespace

// Methods without a result, of both list directors.
#define PYQUOR_LIST_VOID(Name, Method, Params, ...)                            \
    void SwigDirector_##Name::Method Params {                                  \
        if (!pyquor::python_ready()) interpreter_gone();                       \
        rt::ThreadBlock block;                                                 \
        PyObject* args[] = {nullptr, ##__VA_ARGS__};                           \
        call_void(this, #Name, #Method, args + 1, sizeof(args) / sizeof(args[0]) - 1); \
    }
// The leading null placeholder keeps args non-empty for argument-less methods such as Clear. args
// + 1, with the count minus one, skips it, so Clear forwards zero arguments and RemoveBySerial
// one. Append wraps otherList with flags 0, so the Python argument does not own the caller's list.
PYQUOR_LIST_VOID(CameraList, Clear, ())
PYQUOR_LIST_VOID(CameraList, RemoveBySerial, (std::string serialNumber), serial_arg(serialNumber))
PYQUOR_LIST_VOID(CameraList, RemoveByIndex, (unsigned int index), index_arg(index))
PYQUOR_LIST_VOID(CameraList, Append, (Quorvane::CameraList & otherList),
                 rt::new_pointer_obj(&otherList, SWIGTYPE_p_Quorvane__CameraList, 0))
PYQUOR_LIST_VOID(InterfaceList, Clear, ())
#undef PYQUOR_LIST_VOID

// Element and size queries of both list directors.
#define PYQUOR_LIST_RESULT(Name, Ret, Method, Params, Convert, ...)           \
    Ret SwigDirector_##Name::Method Params const {                             \
        if (!pyquor::python_ready()) interpreter_gone();                       \
        rt::ThreadBlock block;                                                 \
        PyObject* args[] = {nullptr, ##__VA_ARGS__};                           \
        SwigVar_PyObject r = call_result(this, #Name, #Method, args + 1, sizeof(args) / sizeof(args[0]) - 1); \
        return Convert;                                                        \
    }
#define PYQUOR_CAMERA_PTR object_result<Quorvane::CameraPtr>(r, SWIGTYPE_p_Quorvane__CameraPtr, \
                                                             "in output value of type 'Quorvane::CameraPtr'")
#define PYQUOR_INTERFACE_PTR object_result<Quorvane::InterfacePtr>(r, SWIGTYPE_p_Quorvane__InterfacePtr, \
                                                                   "in output value of type 'Quorvane::InterfacePtr'")
PYQUOR_LIST_RESULT(CameraList, unsigned int, GetSize, (), size_result(r))
PYQUOR_LIST_RESULT(CameraList, Quorvane::CameraPtr, GetByIndex, (unsigned int index), PYQUOR_CAMERA_PTR,
                   index_arg(index))
PYQUOR_LIST_RESULT(CameraList, Quorvane::CameraPtr, GetBySerial, (std::string serialNumber), PYQUOR_CAMERA_PTR,
                   serial_arg(serialNumber))
PYQUOR_LIST_RESULT(InterfaceList, unsigned int, GetSize, (), size_result(r))
PYQUOR_LIST_RESULT(InterfaceList, Quorvane::InterfacePtr, GetByIndex, (unsigned int index), PYQUOR_INTERFACE_PTR,
                   index_arg(index))
#undef PYQUOR_LIST_RESULT
#undef PYQUOR_CAMERA_PTR
#undef PYQUOR_INTERFACE_PTR
