// The test module _PyQuorTest: a second module of the runtime, built for the
// tests only. It joins the runtime capsule of _PyQuor and wraps a few test
// classes and functions through the same rows and call loop as the module.
#include <cstddef>
#include <array>
#include <cstring>
#include <chrono>
#include <new>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <stdexcept>

#include <unistd.h>

#include "image/arrays.h"
#include "interpreter.h"
#include "numpy_helpers.h"
#include "runtime.h"
#include "testclasses.h"
#include "Quorvane/GenApi/GenApi.h"
#include "testimage.h"
#include "testenums.h"

int TestDerived::live = 0;
std::atomic<int> TestBase::destroyed_while_busy{0};

namespace testmod {

TestDerived& borrowed() {
    static TestDerived* d = new TestDerived();
    return *d;
}

int adopt(TestDerived* d) {
    if (!d) return -1;
    int v = d->Value();
    delete d;
    return v;
}

void throw_sdk(int code, const char* msg) {
    throw Quorvane::Exception(12, "test/file.cpp", "throw_sdk", msg, static_cast<Quorvane::Error>(code));
}

void throw_other(int which) {
    if (which == 0) throw std::bad_alloc();
    if (which == 1) throw std::runtime_error("plain failure");
    throw 42;
}

bool lock_released() { return !rt::lock_held(); }
const char* invalid_utf8() { return "ok\xff"; }
int64_t sum(const uint8_t* p, int64_t n) {
    int64_t s = 0;
    for (int64_t i = 0; i < n; ++i) s += p[i];
    return s;
}
size_t address(const uint8_t* p, int64_t) { return reinterpret_cast<uintptr_t>(p); }
int64_t sum8(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7) {
    return a0 + 10LL * a1 + 100LL * a2 + 1000LL * a3 + 10000LL * a4 + 100000LL * a5 + 1000000LL * a6 + 10000000LL * a7;
}

// Returns an object by value while a Python error is pending, as an SDK call
// that swallowed a failed Python callback does.
TestDerived derived_with_pending_error() {
    rt::CallLock lock;
    PyErr_SetString(PyExc_KeyError, "left pending by a callback");
    return TestDerived();
}

// Calls both virtual methods of a sink from C++ (without the interpreter lock).
int64_t feed(TestSink& sink, TestBase& base, const std::string& text) {
    sink.Note(text);
    return sink.Take(-5, 4000000000u, 1ull << 63, true, text, base);
}

namespace {

thread_local bool t_hold = false;  // set on the thread hold_delivery or hold_destroy starts
std::mutex g_hold_mutex;
std::condition_variable g_hold_changed;
bool g_held = false;
int g_hold_past = 0;  // milliseconds the held thread is held on once the exit hook has begun

// The runtime's entry pause: holds the marked thread until the exit hook has
// set the closing flag (for 20 s at most), and then g_hold_past ms more.
void pause_until_closing() {
    if (!t_hold) return;
    t_hold = false;
    {
        std::lock_guard<std::mutex> lock(g_hold_mutex);
        g_held = true;
    }
    g_hold_changed.notify_all();
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!rt::closing() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(g_hold_past));
}

// Starts `run` on a thread of its own, marked to be held by the entry pause,
// and returns once it is held there (10 s at most).
template <class F>
void start_held(int past_ms, F run) {
    rt::entry_pause = pause_until_closing;
    g_held = false;
    g_hold_past = past_ms;
    std::thread([run] {
        t_hold = true;
        run();
    }).detach();
    std::unique_lock<std::mutex> lock(g_hold_mutex);
    g_hold_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_held; });
}

void say(const char* text) {
    if (write(1, text, std::strlen(text)) < 0) return;
}

}  // namespace

void hold_delivery(TestSink& sink) {
    start_held(0, [&sink] {
        sink.Note("held");
        say("left without entering\n");
    });
}

void hold_destroy(TestSink* sink, int past_ms) {
    start_held(past_ms, [sink] {
        pause_until_closing();
        delete sink;
        say("destroyed\n");
    });
}

bool request_while_unwinding(int where) {
    bool held = false;
    struct Asks {
        bool& held;
        ~Asks() noexcept(false) {
            rt::PythonLock lock;
            held = lock.held();
        }
    };
    if (where == 2) {
        rt::NoUnwind frame;  // as a noexcept destructor that may reach Python marks itself
        rt::PythonLock lock;
        return lock.held();
    }
    try {
        if (where == 1) {
            Asks asks{held};
            throw std::runtime_error("unwinding");
        }
        throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
        if (where == 0) {
            rt::PythonLock lock;
            held = lock.held();
        }
    }
    return held;
}

namespace {
// The waits of slow_field: how many run now, and the releases that end them.
// Made once and never destroyed: a call may still wait on a thread the
// program did not join while static objects are destroyed.
struct SlowGate {
    std::mutex lock;
    std::condition_variable end;
    int waiting = 0;                         // guarded by lock
    uint64_t releases = 0;                   // guarded by lock
};
SlowGate& slow_gate() {
    static SlowGate* gate = new SlowGate;
    return *gate;
}
} // namespace

int slow_field(TestBase* b, int ms) {
    ++b->busy;
    {
        SlowGate& gate = slow_gate();
        std::unique_lock<std::mutex> lock(gate.lock);
        const uint64_t releases = gate.releases;
        ++gate.waiting;
        gate.end.wait_for(lock, std::chrono::milliseconds(ms), [&] { return gate.releases != releases; });
        --gate.waiting;
    }
    int v = b->field;
    --b->busy;
    return v;
}

int slow_waiting() {
    SlowGate& gate = slow_gate();
    std::lock_guard<std::mutex> lock(gate.lock);
    return gate.waiting;
}

void release_slow() {
    SlowGate& gate = slow_gate();
    {
        std::lock_guard<std::mutex> lock(gate.lock);
        ++gate.releases;
    }
    gate.end.notify_all();
}

// A read that writes nothing into its buffer.
void untouched(uint8_t*, int64_t) {}

void fill(uint8_t* p, int64_t n) {
    for (int64_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 3);
}

}  // namespace testmod

extern PyMethodDef SwigMethods[];
static PyMethodDef* test_extras();
PyObject* SWIG_PyInstanceMethod_New(PyObject*, PyObject* func) { return PyInstanceMethod_New(func); }

static struct PyModuleDef test_module = {
    PyModuleDef_HEAD_INIT, "_PyQuorTest", nullptr, -1, SwigMethods, nullptr, nullptr, nullptr, nullptr,
};

// Starts in one interpreter per process, as the main module does.
extern "C" PyMODINIT_FUNC PyInit__PyQuorTest(void) {
    if (rt::claim_interpreter("_PyQuorTest") < 0) return nullptr;
    PyObject* m = PyModule_Create2(&test_module, 1013);
    if (!m) return nullptr;
    if (rt::initialize_module() < 0 || rt::import_numpy() < 0) {
        Py_DECREF(m);
        return nullptr;
    }
    // Errors are raised as the main module's exception class when it is loaded.
    PyObject* main = PyImport_ImportModule("_PyQuor");
    if (main) {
        rt::quor_exception = PyObject_GetAttrString(main, "QuorvaneException");
        Py_DECREF(main);
    }
    if (!rt::quor_exception) {
        PyErr_Clear();
        rt::quor_exception = PyErr_NewException("_PyQuorTest.QuorvaneException", nullptr, nullptr);
    }
    if (rt::install_exit_hook() < 0 || PyModule_AddFunctions(m, test_extras()) < 0) {
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}

// The floor the benchmarks measure the runtime against: the least a wrapper of
// a one-argument method can do (unpack, find and check the holder, release the
// lock around the call, build the result), written out by hand.
#include "types_gen.h"

// A floor's object: the holder (or the object's "this"), checked to be of the
// record's type.
static inline void* floor_object(PyObject* obj, swig_type_info* ty, const char* message) {
    if (!rt::holder_check(obj)) {
        PyObject* h = PyObject_GetAttr(obj, rt::this_name());
        if (!h) return nullptr;
        Py_DECREF(h);  // kept alive by obj
        obj = h;
    }
    SwigPyObject* sobj = reinterpret_cast<SwigPyObject*>(obj);
    if (!rt::holder_check(obj) || sobj->ty != ty || !sobj->ptr) {
        PyErr_SetString(PyExc_TypeError, message);
        return nullptr;
    }
    return sobj->ptr;
}

static inline TestBase* floor_self(PyObject* obj, const char* message) {
    return static_cast<TestBase*>(floor_object(obj, SWIGTYPE_p_TestBase, message));
}

// The entry checks of a floor entered as a fast call: no keywords, the count.
static inline bool floor_args(const char* name, Py_ssize_t nargs, PyObject* kwnames, Py_ssize_t n) {
    return (nargs == n && !kwnames) || rt::entry_check(name, nargs, kwnames, n, n);
}

static PyObject* floor_value(PyObject* obj, const char* message) {
    TestBase* self = floor_self(obj, message);
    if (!self) return nullptr;
    PyThreadState* save = rt::release_lock();
    int v = self->Value();
    rt::lock_back(save);
    return PyLong_FromLong(v);
}

PyObject* _wrap_floor_call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (!floor_args("floor_call", nargs, kwnames, 1)) return nullptr;
    return floor_value(args[0], "in method 'floor_call', argument 1 of type 'TestBase *'");
}

// The same floor entered with a positional tuple (METH_VARARGS), as functions
// that take one are: the interpreter builds the tuple and refuses keywords.
static PyObject* floor_call_tuple(PyObject*, PyObject* args) {
    PyObject* obj;
    if (!PyArg_UnpackTuple(args, "floor_call_tuple", 1, 1, &obj)) return nullptr;
    return floor_value(obj, "in method 'floor_call_tuple', argument 1 of type 'TestBase *'");
}

// The same floor for a method that also takes one str argument: the holder
// as above, then the text's UTF-8 form (the str object keeps it).
PyObject* _wrap_floor_call_text(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (!floor_args("floor_call_text", nargs, kwnames, 2)) return nullptr;
    PyObject *obj = args[0], *text = args[1];
    TestBase* self = floor_self(obj, "in method 'floor_call_text', argument 1 of type 'TestBase *'");
    if (!self) return nullptr;
    Py_ssize_t size = 0;
    const char* s = PyUnicode_Check(text) ? PyUnicode_AsUTF8AndSize(text, &size) : nullptr;
    if (!s) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "in method 'floor_call_text', argument 2 of type 'char const *'");
        return nullptr;
    }
    PyThreadState* save = rt::release_lock();
    int v = self->Value() + static_cast<int>(s[0] == 0);
    rt::lock_back(save);
    return PyLong_FromLong(v);
}

// Floors of the node benchmarks: the least a hand-written wrapper of the same
// SDK operation does (unpack, check the holder's type, make the SDK string of a
// text on the stack, release the lock around the SDK call, build the result as
// the module does: an int, or a borrowed holder of the record).
static swig_type_info* ring_record(const char* mangled) {
    return rt::type_query(rt::type_pointer, rt::type_pointer, mangled);
}

static const char* floor_text(PyObject* text, const char* message) {
    const char* s = PyUnicode_Check(text) ? PyUnicode_AsUTF8(text) : nullptr;
    if (!s && !PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, message);
    return s;
}

// The floor of a read: one argument, its holder checked, the lock released
// around `read`, the int made.
template <class From, class Read>
static PyObject* floor_read(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* fname,
                            swig_type_info* ty, const char* message, Read read) {
    if (!floor_args(fname, nargs, kwnames, 1)) return nullptr;
    auto* self = static_cast<From*>(floor_object(args[0], ty, message));
    if (!self) return nullptr;
    int64_t v = 0;
    if (!rt::without_lock([&] { v = read(*self); })) return nullptr;
    return PyLong_FromLongLong(v);
}

PyObject* _wrap_floor_integer_value(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static swig_type_info* const ty = ring_record("_p_Quorvane__GenApi__IInteger");
    return floor_read<Quorvane::GenApi::IInteger>(
        args, nargs, kwnames, "floor_integer_value", ty, "in method 'floor_integer_value', argument 1 of type 'IInteger *'",
        [](Quorvane::GenApi::IInteger& i) { return i.GetValue(); });
}

// Looks a name up with `find` on the object of the record `from`; the result is of the record `to`.
template <class From, class Find>
static PyObject* floor_by_name(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* fname,
                               swig_type_info* from, swig_type_info* to, Find find) {
    if (!floor_args(fname, nargs, kwnames, 2)) return nullptr;
    PyObject *obj = args[0], *text = args[1];
    auto* self = static_cast<From*>(floor_object(obj, from, "floor: argument 1 of the wrong type"));
    if (!self) return nullptr;
    const char* s = floor_text(text, "floor: argument 2 of the wrong type");
    if (!s) return nullptr;
    Quorvane::GenICam::gcstring name(s);
    void* found = nullptr;
    if (!rt::without_lock([&] { found = find(*self, name); })) return nullptr;
    return rt::new_pointer_obj(found, to, 0);
}

PyObject* _wrap_floor_node_by_name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static swig_type_info* const from = ring_record("_p_Quorvane__GenApi__INodeMap");
    static swig_type_info* const to = ring_record("_p_Quorvane__GenApi__INode");
    return floor_by_name<Quorvane::GenApi::INodeMap>(
        args, nargs, kwnames, "floor_node_by_name", from, to,
        [](Quorvane::GenApi::INodeMap& m, const Quorvane::GenICam::gcstring& n) -> void* { return m.GetNode(n); });
}

PyObject* _wrap_floor_entry_by_name(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static swig_type_info* const from = ring_record("_p_Quorvane__GenApi__IEnumeration");
    static swig_type_info* const to = ring_record("_p_Quorvane__GenApi__IEnumEntry");
    return floor_by_name<Quorvane::GenApi::IEnumeration>(
        args, nargs, kwnames, "floor_entry_by_name", from, to,
        [](Quorvane::GenApi::IEnumeration& e, const Quorvane::GenICam::gcstring& n) -> void* {
            return e.GetEntryByName(n);
        });
}

// Floors of the typed enumeration benchmark, on the pixel format's typed node:
// GetValue() and SetValue(Value) as a hand-written wrapper makes them (the
// value an int of the signed 32-bit range), and the SDK's own time per call.
using PixelFormatNode = Quorvane::GenApi::IEnumerationT<Quorvane::PixelFormatEnums>;

static swig_type_info* pixel_format_record() {
    static swig_type_info* const ty = ring_record("_p_Quorvane__GenApi__IEnumerationTT_Quorvane__PixelFormatEnums_t");
    return ty;
}

static PixelFormatNode* floor_pixel_format(PyObject* obj, const char* message) {
    return static_cast<PixelFormatNode*>(floor_object(obj, pixel_format_record(), message));
}

PyObject* _wrap_floor_enum_get_value(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return floor_read<PixelFormatNode>(args, nargs, kwnames, "floor_enum_get_value", pixel_format_record(),
                                       "floor: argument 1 of the wrong type",
                                       [](PixelFormatNode& n) { return static_cast<int32_t>(n.GetValue()); });
}

PyObject* _wrap_floor_enum_set_value(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (!floor_args("floor_enum_set_value", nargs, kwnames, 2)) return nullptr;
    PyObject *obj = args[0], *value = args[1];
    PixelFormatNode* self = floor_pixel_format(obj, "floor: argument 1 of the wrong type");
    if (!self) return nullptr;
    long v = PyLong_Check(value) ? PyLong_AsLong(value) : -1;
    if (!PyLong_Check(value) || v < INT32_MIN || v > INT32_MAX) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_OverflowError, "floor: argument 2 out of range");
        return nullptr;
    }
    if (!rt::without_lock([&] { self->SetValue(static_cast<Quorvane::PixelFormatEnums>(v)); })) return nullptr;
    Py_RETURN_NONE;
}

// Nanoseconds per GetValue() (or per SetValue of the node's value) in C++.
PyObject* _wrap_sdk_enum_ns(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (!rt::entry_check("sdk_enum_ns", nargs, kwnames, 3, 3)) return nullptr;
    PyObject *obj = args[0], *set = args[1];
    if (!PyBool_Check(set)) return PyErr_Format(PyExc_TypeError, "sdk_enum_ns: argument 2 must be bool");
    long count = PyLong_AsLong(args[2]);
    if (count == -1 && PyErr_Occurred()) return nullptr;
    PixelFormatNode* self = floor_pixel_format(obj, "sdk_enum_ns: argument 1 of the wrong type");
    if (!self) return nullptr;
    double ns = 0;
    std::exception_ptr failure = rt::caught([&] {
        Quorvane::PixelFormatEnums v = self->GetValue();
        volatile int sink = 0;
        auto start = std::chrono::steady_clock::now();
        if (set == Py_True) {
            for (int i = 0; i < count; ++i) self->SetValue(v);
        } else {
            for (int i = 0; i < count; ++i) sink = sink + static_cast<int>(self->GetValue());
        }
        ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / count;
    });
    if (failure) return rt::translate(failure, rt::TR_SDK);
    return PyFloat_FromDouble(ns);
}

// A borrowed holder of the named type (a record of any module of the ring) at
// an address, for objects the SDK's test hooks hand out by address. With a
// third argument, a holder of another module, the new holder is of that
// module's holder type, as that module's own results are.
// The type record named by argument 2 of a test function, or null with the error set.
static swig_type_info* type_named(PyObject* text, const char* fn) {
    const char* name = PyUnicode_Check(text) ? PyUnicode_AsUTF8(text) : nullptr;
    if (!name) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_TypeError, "in method '%s', argument 2 of type 'char const *'", fn);
        return nullptr;
    }
    swig_type_info* ti = rt::type_query(rt::type_pointer, rt::type_pointer, name);
    if (!ti) PyErr_Format(PyExc_LookupError, "no type record '%s'", name);
    return ti;
}

PyObject* _wrap_holder_at(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (!rt::entry_check("holder_at", nargs, kwnames, 2, 3)) return nullptr;
    PyObject *address = args[0], *text = args[1], *like = nargs > 2 ? args[2] : nullptr;
    size_t a = PyLong_Check(address) ? PyLong_AsSize_t(address) : static_cast<size_t>(-1);
    if (a == static_cast<size_t>(-1)) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "in method 'holder_at', argument 1 of type 'size_t'");
        return nullptr;
    }
    swig_type_info* ti = type_named(text, "holder_at");
    if (!ti) return nullptr;
    if (!like) return rt::new_pointer_obj(reinterpret_cast<void*>(a), ti, 0);
    if (!rt::holder_check(like)) {
        PyErr_SetString(PyExc_TypeError, "in method 'holder_at', argument 3 of type 'SwigPyObject *'");
        return nullptr;
    }
    SwigPyObject* h = PyObject_New(SwigPyObject, Py_TYPE(like));
    if (!h) return nullptr;
    // Every field past the object header starts empty, as the runtime's own holders do.
    memset(reinterpret_cast<char*>(h) + offsetof(SwigPyObject, ptr), 0, sizeof(SwigPyObject) - offsetof(SwigPyObject, ptr));
    h->ptr = reinterpret_cast<void*>(a);
    h->ty = ti;
    h->own = 0;
    h->next = nullptr;
    auto* data = static_cast<SwigPyClientData*>(ti->clientdata);
    if (!data) return reinterpret_cast<PyObject*>(h);
    PyObject* inst = rt::new_shadow_instance(data, reinterpret_cast<PyObject*>(h));
    Py_DECREF(h);
    return inst;
}

// as_base(obj, type): the object's pointer converted to the named wrapped type
// through the cast lists (a base of its own type), as a borrowed holder; gives
// holders of the interface classes that no operation returns. The view keeps
// the holder it was taken from as its owner, as the module's borrowed results do.
PyObject* _wrap_as_base(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (!rt::entry_check("as_base", nargs, kwnames, 2, 2)) return nullptr;
    PyObject *obj = args[0], *text = args[1];
    swig_type_info* ti = type_named(text, "as_base");
    if (!ti) return nullptr;
    void* p = nullptr;
    SwigPyObject* from = nullptr;
    if (rt::convert_ptr_matched(obj, &p, ti, 0, &from) != rt::OK || !p || !from)
        return PyErr_Format(PyExc_TypeError, "in method 'as_base', argument 1 of type '%s'", ti->str);
    return rt::new_pointer_obj_kept(p, ti, 0, reinterpret_cast<PyObject*>(from));
}

namespace testmod {

void director_raise(int kind, const char* msg) {
    switch (kind) {
        case 0: Swig::DirectorException::raise(msg);
        case 1: Swig::DirectorTypeMismatchException::raise(PyExc_OverflowError, msg);
        case 2: Swig::DirectorMethodException::raise(msg);
        default: Swig::DirectorPureVirtualException::raise(msg);
    }
}

// Raises a director exception while a Python error is already set: the
// pending error is what Python sees.
void director_raise_pending(int kind) {
    {
        rt::CallLock lock;
        PyErr_SetString(PyExc_KeyError, "already pending");
    }
    director_raise(kind, "ignored");
}

}  // namespace testmod

// Looks a name up in the type table of the module that holds the runtime
// capsule (that module alone, not the ring behind it), by mangled name or by
// any spelling; gives the mangled name of the record found, or None.
static PyObject* capsule_lookup(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* fname,
                                swig_type_info* (*query)(swig_module_info*, swig_module_info*, const char*)) {
    if (!rt::entry_check(fname, nargs, kwnames, 2, 2)) return nullptr;
    PyObject *capsule = args[0], *text = args[1];
    auto* module = static_cast<swig_module_info*>(PyCapsule_GetPointer(capsule, "swig_runtime_data4.type_pointer_capsule"));
    if (!module) return nullptr;
    Py_ssize_t size = 0;
    const char* name = PyUnicode_Check(text) ? PyUnicode_AsUTF8AndSize(text, &size) : nullptr;
    if (!name || strlen(name) != static_cast<size_t>(size)) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_TypeError, "in method '%s', argument 2 of type 'char const *'", fname);
        return nullptr;
    }
    swig_type_info* found = query(module, module->next, name);
    if (!found) Py_RETURN_NONE;
    return PyUnicode_FromString(found->name);
}

PyObject* _wrap_capsule_mangled_type_query(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return capsule_lookup(args, nargs, kwnames, "capsule_mangled_type_query", rt::mangled_type_query);
}

PyObject* _wrap_capsule_type_query(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return capsule_lookup(args, nargs, kwnames, "capsule_type_query", rt::type_query);
}

// ---------------------------------------------------------------------------
// Fake images

uint8_t* FakeImage::buffer() {
    static uint8_t* bytes = [] {
        auto* b = new uint8_t[kBuffer];
        for (size_t i = 0; i < kBuffer; ++i) b[i] = static_cast<uint8_t>(i % 251);
        return b;
    }();
    return bytes;
}

const Quorvane::ChunkData& FakeImage::GetChunkData() const {
    static Quorvane::ChunkData* none = new Quorvane::ChunkData();
    return *none;
}

namespace testmod {

PyObject* fake_copy(int kind, uint64_t height, uint64_t width, uint64_t channels, uint64_t stride, uint64_t size,
                    uint64_t bufferSize, bool hasData) {
    FakeImage image;
    image.height = height;
    image.width = width;
    image.channels = channels;
    image.stride = stride;
    image.size = size;
    image.bufferSize = bufferSize;
    image.data = hasData ? FakeImage::buffer() : nullptr;
    if (kind & 2) {
        image.format = Quorvane::PixelFormat_Mono16;
        image.intType = Quorvane::IntType_UINT16;
    }
    // Bytes past the image read 0xEE (restored afterwards).
    uint8_t* b = FakeImage::buffer();
    for (uint64_t i = size; i < FakeImage::kBuffer; ++i) b[i] = 0xEE;
    struct Restore {
        uint8_t* b;
        ~Restore() {
            for (size_t i = 0; i < FakeImage::kBuffer; ++i) b[i] = static_cast<uint8_t>(i % 251);
        }
    } restore{b};
    return (kind & 1) ? pyquor::image_ndarray(&image) : pyquor::image_bytes(&image);
}

}  // namespace testmod

namespace testmod {

void set_feature(Quorvane::GenApi::INodeMap& map, const char* name, const char* value) {
    auto* node = dynamic_cast<Quorvane::GenApi::IValue*>(map.GetNode(name));
    if (!node) throw std::runtime_error(std::string("no feature ") + name);
    node->FromString(value);
}

std::string get_feature(Quorvane::GenApi::INodeMap& map, const char* name) {
    auto* node = dynamic_cast<Quorvane::GenApi::IValue*>(map.GetNode(name));
    if (!node) throw std::runtime_error(std::string("no feature ") + name);
    return node->ToString().c_str();
}

const uint8_t* inference_bytes() {
    static const uint8_t bytes[] = {
        1, 20, 2, 0,                                                  // version, box size, box count
        0, 0, 4, 0, 0x00, 0x00, 0x00, 0x3f, 1, 0, 2, 0, 30, 0, 40, 0, 0, 0, 0, 0,  // rectangle
        1, 0, 0xfd, 0xff, 0x00, 0x00, 0x80, 0x3e, 100, 0, 0x9c, 0xff, 9, 0, 0, 0, 0, 0, 0, 0,  // circle
        0xee};
    return bytes;
}

}  // namespace testmod

// ---------------------------------------------------------------------------
// Functions of the test module outside its method table's rows.

// Positional-tuple twins of fast rows, for the tests that compare what Python
// sees of the two ways in: tuple_twin(f) makes a function of f's module with
// f's name and docstring, entered with a positional tuple (METH_VARARGS), whose
// body enters f with the tuple's items.
namespace {

constexpr int kTwins = 32;
PyMethodDef twin_defs[kTwins];
PyObject* twin_rows[kTwins];
int twin_count = 0;

template <int K>
PyObject* twin_entry(PyObject* self, PyObject* args) {
    auto fast = reinterpret_cast<_PyCFunctionFastWithKeywords>(
        reinterpret_cast<void (*)(void)>(PyCFunction_GET_FUNCTION(twin_rows[K])));
    return fast(self, reinterpret_cast<PyTupleObject*>(args)->ob_item, PyTuple_GET_SIZE(args), nullptr);
}

template <int... K>
constexpr std::array<PyCFunction, sizeof...(K)> twin_entries(std::integer_sequence<int, K...>) {
    return {twin_entry<K>...};
}

PyObject* tuple_twin(PyObject*, PyObject* f) {
    static constexpr auto entries = twin_entries(std::make_integer_sequence<int, kTwins>());
    if (!PyCFunction_Check(f) || PyCFunction_GET_FLAGS(f) != (METH_FASTCALL | METH_KEYWORDS))
        return PyErr_Format(PyExc_TypeError, "tuple_twin: %R is no fast row", f);
    if (twin_count == kTwins) return PyErr_Format(PyExc_RuntimeError, "tuple_twin: no more than %d twins", kTwins);
    int k = twin_count++;
    const PyMethodDef* of = reinterpret_cast<PyCFunctionObject*>(f)->m_ml;
    twin_defs[k] = {of->ml_name, entries[k], METH_VARARGS, of->ml_doc};
    Py_INCREF(f);
    twin_rows[k] = f;
    return PyCFunction_NewEx(&twin_defs[k], PyCFunction_GET_SELF(f), reinterpret_cast<PyCFunctionObject*>(f)->m_module);
}

// The calling convention a function is entered with (its method flags).
PyObject* entry_flags(PyObject*, PyObject* f) {
    if (!PyCFunction_Check(f)) return PyErr_Format(PyExc_TypeError, "entry_flags: %R is no built-in function", f);
    return PyLong_FromLong(PyCFunction_GET_FLAGS(f));
}

// A destroy function that takes one object (METH_O), as other runtimes'
// destroy functions may: it destroys a TestDerived through the module's
// delete row, and counts its calls.
int destroy_one_count = 0;

PyObject* destroy_one(PyObject* module, PyObject* obj) {
    ++destroy_one_count;
    PyObject* del = PyObject_GetAttrString(module, "delete_TestDerived");
    PyObject* r = del ? PyObject_Vectorcall(del, &obj, 1, nullptr) : nullptr;
    Py_XDECREF(del);
    return r;
}

PyObject* destroy_one_calls(PyObject*, PyObject*) { return PyLong_FromLong(destroy_one_count); }

PyMethodDef extras[] = {
    {"floor_call_tuple", floor_call_tuple, METH_VARARGS, nullptr},
    {"tuple_twin", tuple_twin, METH_O, nullptr},
    {"entry_flags", entry_flags, METH_O, nullptr},
    {"destroy_one", destroy_one, METH_O, nullptr},
    {"destroy_one_calls", destroy_one_calls, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

static PyMethodDef* test_extras() { return extras; }

// ---------------------------------------------------------------------------
// A node callback object of the module that the SDK owns: the SDK's own kind
// of callback object (INode::RegisterCallback takes it over; the registration's
// removal, or the end of its node map, destroys it, on whatever thread lets
// go of the registration last) that calls the module's object and deletes it
// when the SDK destroys it. With the object a director whose Python object
// was disowned to the C++ side, the SDK drops a director it owns.
#include "Quorvane/GenApi/NodeCallback.h"
#include "nodes/node_callback.h"

namespace {

// NodeCallback's type information is the module's, which this library does
// not see: the calls of its virtual functions are left out of the undefined
// behaviour sanitizer's check of dynamic types, which would need it.
#define NO_VPTR_CHECK __attribute__((no_sanitize("vptr")))

class OwningNodeCallback final : public Quorvane::GenApi::CNodeCallback {
public:
    OwningNodeCallback(Quorvane::GenApi::INode* node, NodeCallback* owned)
        : CNodeCallback(node, Quorvane::GenApi::cbPostInsideLock), owned_(owned) {}
    OwningNodeCallback(const OwningNodeCallback&) = delete;
    OwningNodeCallback& operator=(const OwningNodeCallback&) = delete;
    // The module's object goes with the SDK's (a virtual destructor of the
    // module's: a director's hands its references to the module's list).
    NO_VPTR_CHECK ~OwningNodeCallback() override { delete owned_; }
    NO_VPTR_CHECK void operator()(Quorvane::GenApi::ECallbackType type) const override {
        if (type != m_CallbackType) return;
        // A failed Python method stays here, as the SDK's handlers' failures
        // do on its threads (a thread's end is no std::exception: it passes).
        try {
            owned_->CallbackFunction(m_pNode);
        } catch (const std::exception&) {
        }
    }
    void Destroy() override { delete this; }

private:
    NodeCallback* owned_;
};

}  // namespace

// owning_node_callback(node, callback): the address of a new SDK callback
// object over the node (an INode * address) that owns the module's node
// callback object (a NodeCallback * address: its holder must own it no more).
PyObject* _wrap_owning_node_callback(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (!rt::entry_check("owning_node_callback", nargs, kwnames, 2, 2)) return nullptr;
    size_t at[2];
    for (int i = 0; i < 2; ++i) {
        at[i] = PyLong_Check(args[i]) ? PyLong_AsSize_t(args[i]) : 0;
        if (PyErr_Occurred()) return nullptr;
        if (!at[i])
            return PyErr_Format(PyExc_TypeError, "in method 'owning_node_callback', argument %d of type 'size_t'", i + 1);
    }
    auto* made = new OwningNodeCallback(reinterpret_cast<Quorvane::GenApi::INode*>(at[0]),
                                        reinterpret_cast<NodeCallback*>(at[1]));
    return PyLong_FromSize_t(reinterpret_cast<uintptr_t>(made));
}
