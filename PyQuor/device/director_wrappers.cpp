// The wrappers of the classes that Python subclasses: constructors that build
// a director around the Python object, disown functions, and the method
// wrappers that Python calls itself. The method wrappers keep the interpreter
// lock, and a call made on a director's own Python object (a Python override
// calling the class's method on itself) runs the SDK class's implementation
// rather than the virtual method, so it does not come back to Python.
#include <string>

#include "directors.h"
#include "runtime.h"
#include "types_gen.h"

namespace rt {
// Each conversion below is bracketed by these two: a mark is taken before converting, and the same
// mark is handed back afterwards, on failure as well as on success.
void release_keepalive(size_t mark);
size_t keepalive_mark();
}  // namespace rt

using namespace Quorvane;

namespace {

// An rt::Fn that carries only a name and, for the list constructors, the prototype text used by
// the overload error; its other three fields stay null or zero.
constexpr rt::Fn named(const char* name, const char* prototypes = nullptr) {
    return rt::Fn{name, nullptr, 0, 0, prototypes};
}

// Unpacks and converts the arguments with the messages of `fn`, then runs
// body(self, upcall, slots) with the lock held; exceptions become Python errors.
template <class T, class Body>
PyObject* director_method(const rt::Fn& fn, const rt::Arg* args, int n, PyObject* tuple, Body&& body) {
    // Fixed room for three items, so n must stay at most three; every method row below has self
    // plus at most one argument, so n is one or two.
    PyObject* items[3];
    rt::Slot slots[3];
    // Zeroed so that the cleanup loop can visit all n entries, including entries never reached
    // because an earlier conversion failed.
    void* cleanup[3] = {};
    // A false unpack ends the call before anything is converted, so there is nothing to clean up
    // or release.
    if (!rt::unpack(&fn, tuple, n, items)) return nullptr;
    size_t mark = rt::keepalive_mark();
    PyObject* result = nullptr;
    // Converts left to right and stops at the first failure, so i counts the converted slots; the
    // body runs only when all n were converted, and otherwise the conversion's error is returned
    // as null.
    int i = 0;
    while (i < n && rt::convert_arg(&fn, args[i], i + 1, items[i], slots[i], cleanup[i]) == 0) ++i;
    if (i == n) {
        T* self = static_cast<T*>(slots[0].p);
        // A plain SDK object, not built by a Python subclass, gives null here and is never treated
        // as an upcall.
        auto* director = dynamic_cast<Swig::Director*>(self);
        // An upcall is a call whose self is the same Python object this director forwards to, for
        // example a Python override calling the base method on itself. Calling the virtual method
        // in that case would reach the override again and recurse.
        bool upcall = director && director->swig_get_self() == items[0];
        try {
            // Any C++ exception thrown by the SDK or a director becomes a Python error through
            // translate_current, and the result is null.
            result = body(self, upcall, slots);
        } catch (...) {
            result = rt::translate_current(rt::TR_SDK);
        }
    }
    // Only the cleanup of A_STDSTR arguments is deleted here, as a heap std::string. This runs
    // whether or not the body ran.
    for (int k = 0; k < n; ++k)
        if (cleanup[k] && args[k].kind == rt::A_STDSTR) delete static_cast<std::string*>(cleanup[k]);
    // Released only after the body has used the converted slots, whereas the constructors and
    // disown release their mark right after converting.
    rt::release_keepalive(mark);
    return result;
}

// Gives a new reference to None for wrappers whose SDK method returns nothing.
PyObject* none() { Py_RETURN_NONE; }
// The returned smart pointer is copied to the heap, and the new Python object takes ownership of
// that copy (POINTER_OWN).
PyObject* camera_ptr(const CameraPtr& p) {
    return rt::new_pointer_obj(new CameraPtr(p), SWIGTYPE_p_Quorvane__CameraPtr, rt::POINTER_OWN);
}
PyObject* interface_ptr(const InterfacePtr& p) {
    return rt::new_pointer_obj(new InterfacePtr(p), SWIGTYPE_p_Quorvane__InterfacePtr, rt::POINTER_OWN);
}
// Reads a converted slot as a T reference. The slot must have been converted against a row of type
// T.
template <class T>
T& ref(rt::Slot& s) {
    return *static_cast<T*>(s.p);
}

// Constructor of a handler class: only a Python subclass can be built.
template <class Director, class Base>
PyObject* new_handler(const rt::Fn& fn, PyObject* tuple, swig_type_info* ty) {
    // Only one item, the class argument, is unpacked. A subclass passes itself, which the director
    // keeps as the object it forwards to.
    PyObject* obj;
    if (!rt::unpack(&fn, tuple, 1, &obj)) return nullptr;
    Base* made = nullptr;
    try {
        // Scoped to the try, so the lock is back before translate_current or new_pointer_obj runs.
        rt::ThreadAllow allow;
        // None stands for the SDK handler class itself rather than a Python subclass. That class
        // has methods only Python can supply, so building it is refused.
        if (obj == Py_None) {
            rt::set_error_msg(PyExc_RuntimeError, "accessing abstract class or protected constructor");
            return nullptr;
        }
        made = new Director(obj);
    } catch (...) {
        return rt::translate_current(rt::TR_SDK);
    }
    // The returned object owns the new director.
    return rt::new_pointer_obj(made, ty, rt::POINTER_OWN | rt::POINTER_NOSHADOW);
}

// Constructor of a list class: a plain list for None, else a director; an
// empty list or a copy of the list given second.
template <class List, class Director>
PyObject* new_list(const rt::Fn& fn, const rt::Arg& copy_arg, PyObject* tuple, swig_type_info* ty) {
    // Picks the overload by item count. One item builds an empty list. Two items qualify only if
    // check_arg accepts the second as a list reference. Anything else, such as three items or a
    // wrong second item, gives the overload error listing both prototypes.
    if (!PyTuple_Check(tuple)) return rt::overload_error(&fn);
    Py_ssize_t n = PyTuple_GET_SIZE(tuple);
    if (n != 1 && !(n == 2 && rt::check_arg(copy_arg, PyTuple_GET_ITEM(tuple, 1)))) return rt::overload_error(&fn);
    PyObject* items[2];
    if (!rt::unpack(&fn, tuple, n, items)) return nullptr;
    const List* other = nullptr;
    // The mark brackets only the conversion of the list to copy. It is released before
    // construction, while other still points at that list.
    size_t mark = rt::keepalive_mark();
    if (n == 2) {
        rt::Slot slot;
        void* cleanup = nullptr;
        int failed = rt::convert_arg(&fn, copy_arg, 2, items[1], slot, cleanup);
        rt::release_keepalive(mark);
        if (failed) return nullptr;
        other = static_cast<const List*>(slot.p);
    }
    List* made = nullptr;
    try {
        rt::ThreadAllow allow;
        // For example, (None,) makes a plain empty list, (None, other) a plain copy, and (obj,
        // other) a director for obj that starts as a copy of other.
        if (items[0] == Py_None)
            made = other ? new List(*other) : new List();
        else
            made = other ? new Director(items[0], *other) : new Director(items[0]);
    } catch (...) {
        return rt::translate_current(rt::TR_SDK);
    }
    return rt::new_pointer_obj(made, ty, rt::POINTER_OWN | rt::POINTER_NOSHADOW);
}

// disown_X: from now on the director keeps its Python object alive.
template <class Base>
PyObject* disown(const rt::Fn& fn, const rt::Arg& arg, PyObject* tuple) {
    // Takes the handler or list whose Python object should stay alive as long as its director.
    PyObject* obj;
    if (!rt::unpack(&fn, tuple, 1, &obj)) return nullptr;
    void* p = nullptr;
    size_t mark = rt::keepalive_mark();
    // A failed conversion reports an argument error for argument 1 with the row's declaration
    // text.
    int code = rt::convert_ptr(obj, &p, swig_types[arg.type], 0);
    rt::release_keepalive(mark);
    if (code != rt::OK) return rt::arg_error(&fn, code, 1, arg.decl);
    // The void pointer is cast to Base before the dynamic_cast so that the cast starts from the
    // right subobject. A null pointer, or an object that is not a director, makes this a no-op
    // that still returns None.
    if (auto* director = p ? dynamic_cast<Swig::Director*>(static_cast<Base*>(p)) : nullptr) director->swig_disown();
    return none();
}

// [[noreturn]] holds only because raise throws. The unreachable marker lets the function compile
// without a return path.
[[noreturn]] void pure_virtual(const char* qualified) {
    Swig::DirectorPureVirtualException::raise(qualified);
    __builtin_unreachable();
}

}  // namespace

// ---------------------------------------------------------------------------
// Constructors and disown functions of the eight director classes

#define PYQUOR_SELF(Cls, Decl) \
    rt::Arg { rt::A_SELF, TI_p_Quorvane__##Cls, Decl }

// Every handler gets a _wrap_new_X that builds SwigDirector_X for a Python subclass and refuses
// the SDK class itself.
#define PYQUOR_NEW_HANDLER(Cls)                                                                        \
    PyObject* _wrap_new_##Cls(PyObject*, PyObject* args) {                                             \
        static constexpr rt::Fn fn = named("new_" #Cls);                                               \
        return new_handler<SwigDirector_##Cls, Cls>(fn, args, SWIGTYPE_p_Quorvane__##Cls);             \
    }
PYQUOR_NEW_HANDLER(ImageEventHandler)
PYQUOR_NEW_HANDLER(LoggingEventHandler)
PYQUOR_NEW_HANDLER(DeviceEventHandler)
PYQUOR_NEW_HANDLER(DeviceArrivalEventHandler)
PYQUOR_NEW_HANDLER(DeviceRemovalEventHandler)
PYQUOR_NEW_HANDLER(InterfaceEventHandler)
#undef PYQUOR_NEW_HANDLER

#define PYQUOR_NEW_LIST(Cls)                                                                           \
    PyObject* _wrap_new_##Cls(PyObject*, PyObject* args) {                                             \
        static constexpr rt::Fn fn =                                                                   \
            named("new_" #Cls, "    Quorvane::" #Cls "::" #Cls "()\n    Quorvane::" #Cls "::" #Cls    \
                               "(PyObject *,Quorvane::" #Cls " const &)\n");                          \
        static const rt::Arg copy = {rt::A_REF, TI_p_Quorvane__##Cls, "Quorvane::" #Cls " const &"};   \
        return new_list<Cls, SwigDirector_##Cls>(fn, copy, args, SWIGTYPE_p_Quorvane__##Cls);          \
    }
PYQUOR_NEW_LIST(CameraList)
PYQUOR_NEW_LIST(InterfaceList)
#undef PYQUOR_NEW_LIST

#define PYQUOR_DISOWN(Cls)                                                                             \
    PyObject* _wrap_disown_##Cls(PyObject*, PyObject* args) {                                          \
        static constexpr rt::Fn fn = named("disown_" #Cls);                                            \
        static const rt::Arg arg = PYQUOR_SELF(Cls, "Quorvane::" #Cls " *");                           \
        return disown<Cls>(fn, arg, args);                                                             \
    }
PYQUOR_DISOWN(ImageEventHandler)
PYQUOR_DISOWN(LoggingEventHandler)
PYQUOR_DISOWN(DeviceEventHandler)
PYQUOR_DISOWN(DeviceArrivalEventHandler)
PYQUOR_DISOWN(DeviceRemovalEventHandler)
PYQUOR_DISOWN(InterfaceEventHandler)
PYQUOR_DISOWN(CameraList)
PYQUOR_DISOWN(InterfaceList)
#undef PYQUOR_DISOWN

// ---------------------------------------------------------------------------
// Method wrappers: (Python name, class, argument rows, body over self, upcall, s)

#define PYQUOR_METHOD(Name, Cls, Body, ...)                                                            \
    PyObject* _wrap_##Name(PyObject*, PyObject* args) {                                                \
        static constexpr rt::Fn fn = named(#Name);                                                     \
        static const rt::Arg a[] = {__VA_ARGS__};                                                      \
        return director_method<Cls>(fn, a, sizeof(a) / sizeof(a[0]), args,                             \
                                    [](Cls * self, bool upcall, rt::Slot * s) -> PyObject* {          \
                                        (void)s;                                                       \
                                        Body                                                           \
                                    });                                                                \
    }

// Arguments after self.
#define PYQUOR_UINT(Name) rt::Arg{rt::A_UINT, 0, "unsigned int"}
#define PYQUOR_U64 rt::Arg{rt::A_SIZE, 0, "uint64_t"}
#define PYQUOR_STRING rt::Arg{rt::A_STDSTR, 0, "std::string"}
#define PYQUOR_REF(Cls, Decl) rt::Arg{rt::A_REF, TI_p_Quorvane__##Cls, Decl}

// A call of the SDK class's own implementation on an upcall, else the virtual one.
#define PYQUOR_CALL(Cls, Method, ...) (upcall ? self->Cls::Method(__VA_ARGS__) : self->Method(__VA_ARGS__))

// Camera lists
PYQUOR_METHOD(CameraList_GetSize, CameraList, { return PyLong_FromUnsignedLong(PYQUOR_CALL(CameraList, GetSize)); },
              PYQUOR_SELF(CameraList, "Quorvane::CameraList const *"))
PYQUOR_METHOD(CameraList_GetByIndex, CameraList,
              { return camera_ptr(PYQUOR_CALL(CameraList, GetByIndex, static_cast<unsigned int>(s[1].u))); },
              PYQUOR_SELF(CameraList, "Quorvane::CameraList const *"), PYQUOR_UINT(index))
PYQUOR_METHOD(CameraList_GetBySerial, CameraList,
              { return camera_ptr(PYQUOR_CALL(CameraList, GetBySerial, *s[1].str)); },
              PYQUOR_SELF(CameraList, "Quorvane::CameraList const *"), PYQUOR_STRING)
PYQUOR_METHOD(CameraList_Clear, CameraList, {
    PYQUOR_CALL(CameraList, Clear);
    return none();
}, PYQUOR_SELF(CameraList, "Quorvane::CameraList *"))
PYQUOR_METHOD(CameraList_RemoveBySerial, CameraList, {
    PYQUOR_CALL(CameraList, RemoveBySerial, *s[1].str);
    return none();
}, PYQUOR_SELF(CameraList, "Quorvane::CameraList *"), PYQUOR_STRING)
PYQUOR_METHOD(CameraList_RemoveByIndex, CameraList, {
    PYQUOR_CALL(CameraList, RemoveByIndex, static_cast<unsigned int>(s[1].u));
    return none();
}, PYQUOR_SELF(CameraList, "Quorvane::CameraList *"), PYQUOR_UINT(index))
PYQUOR_METHOD(CameraList_Append, CameraList, {
    PYQUOR_CALL(CameraList, Append, ref<CameraList>(s[1]));
    return none();
}, PYQUOR_SELF(CameraList, "Quorvane::CameraList *"), PYQUOR_REF(CameraList, "Quorvane::CameraList &"))

// Interface lists
PYQUOR_METHOD(InterfaceList_GetSize, InterfaceList,
              { return PyLong_FromUnsignedLong(PYQUOR_CALL(InterfaceList, GetSize)); },
              PYQUOR_SELF(InterfaceList, "Quorvane::InterfaceList const *"))
PYQUOR_METHOD(InterfaceList_GetByIndex, InterfaceList,
              { return interface_ptr(PYQUOR_CALL(InterfaceList, GetByIndex, static_cast<unsigned int>(s[1].u))); },
              PYQUOR_SELF(InterfaceList, "Quorvane::InterfaceList const *"), PYQUOR_UINT(index))
PYQUOR_METHOD(InterfaceList_Clear, InterfaceList, {
    PYQUOR_CALL(InterfaceList, Clear);
    return none();
}, PYQUOR_SELF(InterfaceList, "Quorvane::InterfaceList *"))

// Handlers: the event methods have no SDK implementation, so an upcall is the
// pure-virtual error; the device event's id and name have one.
#define PYQUOR_EVENT(Cls, Method, Arg, Value)                                                           \
    PYQUOR_METHOD(Cls##_##Method, Cls, {                                                               \
        if (upcall) pure_virtual("Quorvane::" #Cls "::" #Method);                                      \
        self->Method(Value);                                                                           \
        return none();                                                                                 \
    }, PYQUOR_SELF(Cls, "Quorvane::" #Cls " *"), Arg)
PYQUOR_EVENT(ImageEventHandler, OnImageEvent, PYQUOR_REF(ImagePtr, "Quorvane::ImagePtr"), ref<ImagePtr>(s[1]))
PYQUOR_EVENT(LoggingEventHandler, OnLogEvent, PYQUOR_REF(LoggingEventDataPtr, "Quorvane::LoggingEventDataPtr"),
             ref<LoggingEventDataPtr>(s[1]))
PYQUOR_EVENT(DeviceEventHandler, OnDeviceEvent, PYQUOR_REF(GenICam__gcstring, "Quorvane::GenICam::gcstring"),
             ref<GenICam::gcstring>(s[1]))
PYQUOR_EVENT(DeviceArrivalEventHandler, OnDeviceArrival, PYQUOR_U64, s[1].u)
PYQUOR_EVENT(DeviceRemovalEventHandler, OnDeviceRemoval, PYQUOR_U64, s[1].u)
PYQUOR_EVENT(InterfaceEventHandler, OnDeviceArrival, PYQUOR_U64, s[1].u)
PYQUOR_EVENT(InterfaceEventHandler, OnDeviceRemoval, PYQUOR_U64, s[1].u)
#undef PYQUOR_EVENT

PYQUOR_METHOD(DeviceEventHandler_GetDeviceEventId, DeviceEventHandler,
              { return PyLong_FromUnsignedLongLong(PYQUOR_CALL(DeviceEventHandler, GetDeviceEventId)); },
              PYQUOR_SELF(DeviceEventHandler, "Quorvane::DeviceEventHandler const *"))
PYQUOR_METHOD(DeviceEventHandler_GetDeviceEventName, DeviceEventHandler, {
    GenICam::gcstring name = PYQUOR_CALL(DeviceEventHandler, GetDeviceEventName);
    return rt::from_sdk_text(name.c_str(), name.size());
}, PYQUOR_SELF(DeviceEventHandler, "Quorvane::DeviceEventHandler const *"))
