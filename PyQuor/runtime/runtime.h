// The binding runtime: holders, type registry, converters and the one call loop
// that every wrapper of the module goes through. Wrappers are data (rt::Fn rows
// with their argument and result kinds) plus one small typed call each; all
// unpacking, conversion, messages, dispatch, lock handling and exception
// translation live here.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <cstdint>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <iterator>
#include <string>
#include <type_traits>

#include "lock.h"

// ---------------------------------------------------------------------------
// Registry records. Their layouts are shared with every other module of the
// runtime that joins the capsule, so field order and widths are fixed.
extern "C" {
struct swig_type_info;
typedef void* (*swig_converter_func)(void*, int*);
typedef struct swig_type_info* (*swig_dycast_func)(void**);

struct swig_type_info {
    const char* name;
    const char* str;
    swig_dycast_func dcast;
    struct swig_cast_info* cast;
    void* clientdata;
    int owndata;
};

struct swig_cast_info {
    swig_type_info* type;
    swig_converter_func converter;
    struct swig_cast_info* next;
    struct swig_cast_info* prev;
};

struct swig_module_info {
    swig_type_info** types;
    size_t size;
    struct swig_module_info* next;
    swig_type_info** type_initial;
    swig_cast_info** cast_initial;
    void* clientdata;
};

struct SwigPyClientData {
    PyObject* klass;
    PyObject* newraw;
    PyObject* newargs;
    PyObject* destroy;
    int delargs;
    int implicitconv;
    PyTypeObject* pytype;
};

struct SwigPyObject {
    PyObject_HEAD
    void* ptr;
    swig_type_info* ty;
    int own;
    PyObject* next;
    // This runtime's own state, after the shared fields (holders of other
    // runtimes end before it: see rt::holder_state).
    uint32_t users;          // calls using the pointer with the interpreter lock released
    uint32_t pending_thunk;  // with pending: the destroy's case of the unit's call function
    PyObject* owner;         // the holder this one's object lives in, kept alive (or null)
    const void* pending;     // the unit (rt::Unit) of a destroy deferred until the last user is done
    void* pending_ptr;       // the object it destroys
};
}

// The module's own table: defined by each module's generated type table.
extern swig_module_info swig_module;
extern swig_type_info* swig_types[];

namespace rt {

// Conversion result codes, and the Python exception each stands for.
enum : int {
    OK = 0,
    NEWOBJ = 512,
    ERR_GENERIC = -1,      // RuntimeError (a failed pointer conversion is reported as TypeError)
    ERR_IO = -2,           // IOError
    ERR_RUNTIME = -3,      // RuntimeError
    ERR_INDEX = -4,        // IndexError
    ERR_TYPE = -5,         // TypeError
    ERR_DIVISION = -6,     // ZeroDivisionError
    ERR_OVERFLOW = -7,     // OverflowError
    ERR_SYNTAX = -8,       // SyntaxError
    ERR_VALUE = -9,        // ValueError
    ERR_SYSTEM = -10,      // SystemError
    ERR_ATTRIBUTE = -11,   // AttributeError
    ERR_MEMORY = -12,      // MemoryError
};

// Result flags of result objects.
enum : int { POINTER_OWN = 1, POINTER_NOSHADOW = 2 };

// ---------------------------------------------------------------------------
// Holders (SwigPyObject)
PyTypeObject* holder_type();
// Set once the type is ready; read with the lock held. The globals the call
// loop reads on every call are hidden, as the flags in lock.h are: each
// module's own, read where it lies.
[[gnu::visibility("hidden")]] extern PyTypeObject* g_holder_type;
// A holder: of this runtime, or of another module's (its type has the same
// name); the first letter turns most other objects away without a call.
inline bool holder_check(PyObject* o) {
    PyTypeObject* t = Py_TYPE(o);
    return t == g_holder_type || (t->tp_name[0] == 'S' && strcmp(t->tp_name, "SwigPyObject") == 0);
}
PyObject* holder_new(void* ptr, swig_type_info* ty, int own);
// The holder itself when it carries this runtime's state (use counts, a kept
// owner, a deferred destroy); null for a holder of another runtime.
inline SwigPyObject* holder_state(SwigPyObject* h) {
    return h && Py_TYPE(h)->tp_basicsize == sizeof(SwigPyObject) ? h : nullptr;
}
const char* type_pretty_name(const swig_type_info* ty);
// Borrowed holders kept with their owner (results that point into the owner's
// object): a delete_ of the owner makes them dead, as the owner itself, before
// the object goes, so that none of them reaches freed memory. Lock held.
void note_dependent(SwigPyObject* owner, SwigPyObject* dependent);
void forget_dependent(SwigPyObject* owner, SwigPyObject* dependent);
void kill_dependents(SwigPyObject* owner);

// ---------------------------------------------------------------------------
// Registry
swig_cast_info* type_check(const char* name, swig_type_info* ty);
swig_cast_info* type_check_from(const swig_type_info* from, const char* name, swig_type_info* ty);
void* type_cast(swig_cast_info* c, void* ptr);
void type_client_data(swig_type_info* ti, void* clientdata);
void type_new_client_data(swig_type_info* ti, void* clientdata);
SwigPyClientData* client_data_new(PyObject* obj);
void client_data_del(SwigPyClientData* data);
swig_type_info* mangled_type_query(swig_module_info* start, swig_module_info* end, const char* name);
swig_type_info* type_query(swig_module_info* start, swig_module_info* end, const char* name);
int type_name_cmp(const char* str, const char* name);  // 0 when one spelling of str equals name
// Joins or publishes the ring of modules and links the type table (once): 0,
// or -1 with the Python error set (the next start-up tries again).
int initialize_module();
extern swig_module_info* type_pointer;                 // the ring found through the capsule
// The runtime's own Python types (holders, `cvar`) are static type objects:
// the slots one of them sets beyond its name, size, deallocator and doc string.
struct TypeSlots {
    getattrfunc getattr = nullptr;
    setattrfunc setattr = nullptr;
    reprfunc repr = nullptr;
    PyNumberMethods* as_number = nullptr;
    reprfunc str = nullptr;
    getattrofunc getattro = nullptr;
    richcmpfunc richcompare = nullptr;
    PyMethodDef* methods = nullptr;
};
// Fills `t` (its type, one reference that is never given up, the default flags
// and the fields given) and readies it: `t`, or null with the Python error set.
PyTypeObject* ready_static_type(PyTypeObject* t, const char* name, Py_ssize_t size, destructor dealloc,
                               const char* doc, const TypeSlots& slots);
// Body of every X_swigregister (`name`, the row's name).
PyObject* swigregister(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, int type_index);
swig_type_info* pchar_descriptor();

// ---------------------------------------------------------------------------
// Pointer conversion and result objects
// The interned attribute name "this", made on first use.
[[gnu::visibility("hidden")]] extern PyObject* g_this_name;
PyObject* make_this_name();
inline PyObject* this_name() { return g_this_name ? g_this_name : make_this_name(); }
struct KeepMark;
// Most "this" values followed from one object to its holder: a longer chain
// (or a cycle) carries none.
constexpr int kThisDepth = 64;

// Plain values never carry "this": answered without an attribute lookup,
// which keeps overload checks against ints and strings cheap. (One test of
// the type's flags clears most other objects: each exact type below but float
// has a flag of its family.)
inline bool plain_value(PyObject* obj) {
    const unsigned long families = Py_TPFLAGS_LONG_SUBCLASS | Py_TPFLAGS_UNICODE_SUBCLASS |
                                   Py_TPFLAGS_BYTES_SUBCLASS | Py_TPFLAGS_TUPLE_SUBCLASS |
                                   Py_TPFLAGS_LIST_SUBCLASS | Py_TPFLAGS_DICT_SUBCLASS;
    if (PyFloat_CheckExact(obj)) return true;
    if (!(Py_TYPE(obj)->tp_flags & families)) return false;
    return PyLong_CheckExact(obj) || PyBool_Check(obj) || PyUnicode_CheckExact(obj) || PyBytes_CheckExact(obj) ||
           PyTuple_CheckExact(obj) || PyList_CheckExact(obj) || PyDict_CheckExact(obj);
}

// One step of the walk to a holder: 1 when `obj` is a holder; 0 when it is
// none and carries none (no error set); -1 with `next` set to what it carries
// in "this" (a new reference).
inline int holder_step(PyObject* obj, PyObject*& next) {
    if (holder_check(obj)) return 1;
    if (plain_value(obj)) return 0;
    int found = _PyObject_LookupAttr(obj, this_name(), &next);
    if (found < 0) PyErr_Clear();
    return found > 0 ? -1 : 0;
}

// The walk on from the "this" the first object carries (`held`, a reference
// the walk holds); see find_holder.
SwigPyObject* find_holder_from(PyObject* held, KeepMark* keep);

// The holder `obj` is, or carries in "this" (a proxy; a proxy whose "this" is
// a proxy, and so on, kThisDepth steps at most): a new reference the caller
// owns, or null, no error set, for anything else. The objects passed on the
// way that nothing else keeps alive are parked (see keepalive_mark), `keep`,
// when given, taken first. The first step, which finds the holder of a proxy
// of this module, is taken inline.
inline SwigPyObject* find_holder(PyObject* obj, KeepMark* keep = nullptr) {
    PyObject* next = nullptr;
    if (int step = holder_step(obj, next); step >= 0) {
        if (!step) return nullptr;
        Py_INCREF(obj);
        return reinterpret_cast<SwigPyObject*>(obj);
    }
    if (Py_TYPE(next) == g_holder_type) return reinterpret_cast<SwigPyObject*>(next);
    return find_holder_from(next, keep);
}
// The same for a caller that keeps no reference: the holder found through
// "this" is parked as the objects before it are (borrowed until the running
// call ends).
SwigPyObject* get_swig_this(PyObject* obj);
int convert_ptr(PyObject* obj, void** ptr, swig_type_info* ty, int flags);
// As convert_ptr, and tells which holder of the chain supplied the pointer.
int convert_ptr_matched(PyObject* obj, void** ptr, swig_type_info* ty, int flags, SwigPyObject** matched);
PyObject* new_pointer_obj(void* ptr, swig_type_info* ty, int flags);
// As new_pointer_obj, and the new holder keeps `owner` (a holder whose object
// contains this one) alive for its own life.
PyObject* new_pointer_obj_kept(void* ptr, swig_type_info* ty, int flags, PyObject* owner);
PyObject* new_shadow_instance(SwigPyClientData* data, PyObject* swig_this);

// Objects found through "this" that nothing else keeps alive are parked until
// the running call ends: take a mark before converting, release back to it after.
[[gnu::visibility("hidden")]] extern bool g_keepalive_used;  // set once anything was ever parked
size_t keepalive_size();
void release_keepalive_to(size_t mark);
inline size_t keepalive_mark() { return g_keepalive_used ? keepalive_size() : 0; }
inline void release_keepalive(size_t mark) {
    if (g_keepalive_used) release_keepalive_to(mark);
}
// The mark of one call, taken before the first object it parks.
struct KeepMark {
    size_t at;  // set by take(), read only once taken
    bool taken = false;
    void take() {
        if (!taken) {
            at = keepalive_mark();
            taken = true;
        }
    }
    void release() {
        if (taken) release_keepalive(at);
    }
};
PyObject* append_output(PyObject* result, PyObject* obj);

// ---------------------------------------------------------------------------
// Value converters (output may be null: check only)
int as_long(PyObject* o, long* v);
int as_unsigned_long(PyObject* o, unsigned long* v);
int as_long_long(PyObject* o, long long* v);
int as_unsigned_long_long(PyObject* o, unsigned long long* v);
int as_int(PyObject* o, int* v);
int as_short(PyObject* o, short* v);
int as_unsigned_int(PyObject* o, unsigned int* v);
int as_unsigned_short(PyObject* o, unsigned short* v);
int as_double(PyObject* o, double* v);
int as_float(PyObject* o, float* v);
int as_bool(PyObject* o, bool* v);
int as_char(PyObject* o, char* v);
int as_char_ptr_and_size(PyObject* o, char** cptr, size_t* psize, int* alloc);
int as_std_string(PyObject* o, std::string** v);
// A text read with as_char_ptr_and_size: `res` its result, `text` the text
// (null for None or a null char *), `size` its length with the terminating
// NUL, `alloc` NEWOBJ when `text` is a copy of a str, which is freed when the
// TextArg ends unless take() handed it over.
struct TextArg {
    char* text = nullptr;
    size_t size = 0;
    int alloc = 0;
    int res;
    explicit TextArg(PyObject* obj) : res(as_char_ptr_and_size(obj, &text, &size, &alloc)) {}
    TextArg(const TextArg&) = delete;
    TextArg& operator=(const TextArg&) = delete;
    ~TextArg() {
        if (alloc == NEWOBJ) delete[] text;
    }
    bool copied() const { return alloc == NEWOBJ; }
    // The copy, for the caller to free; null when the text is not a copy.
    char* take() {
        if (alloc != NEWOBJ) return nullptr;
        alloc = 0;
        return text;
    }
};
// An integer converter into a 64-bit field of a slot (zero when it fails).
template <class T, class Field>
inline int as_integer(int (*conv)(PyObject*, T*), PyObject* obj, Field& out) {
    T v = 0;
    int res = conv(obj, &v);
    out = static_cast<Field>(v);
    return res;
}

PyObject* from_char_ptr_and_size(const char* s, size_t n);
PyObject* from_char_ptr(const char* s);
PyObject* from_size_t(size_t v);
PyObject* from_sdk_text(const char* s, size_t n);  // SDK string results: strict UTF-8

// ---------------------------------------------------------------------------
// Errors and the interpreter lock
PyObject* error_type(int code);
// Writes the texts and the native stack to `fd` and aborts: how the checks of
// the test runs (the unwind check, the test module's lock check) stop a
// process.
[[noreturn]] void abort_with_stack(int fd, std::initializer_list<const char*> texts);
void set_error_msg(PyObject* errtype, const char* msg);

// Runs `body` and gives back what it threw, for the caller to handle outside
// the handler (after taking the lock back: see lock_back). What no
// exception_ptr can hold passes through: the unwinding of a thread being
// ended is no C++ exception.
template <class F>
inline std::exception_ptr caught(F&& body) {
    try {
        body();
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        if (!failure) throw;
        return failure;
    }
    return nullptr;
}

extern PyObject* quor_exception;  // _PyQuor.QuorvaneException

// Translates a caught exception into the Python error (with the lock held).
// Returns null always, so callers can `return translate(...)`.
enum Translate : uint8_t { TR_SDK = 0, TR_INDEX = 1 };
PyObject* translate(const std::exception_ptr& failure, Translate how);

// Runs `body` without the interpreter lock. Returns true, or false with the
// Python error set for what it threw, or for the refusal of a thread that
// may start nothing new once the program ends (see lock.h).
template <class F>
inline bool without_lock(F&& body, Translate how = TR_SDK) {
    if (refused()) [[unlikely]] {
        refuse_call();
        return false;
    }
    PyThreadState* save = release_lock();
    std::exception_ptr failure = caught(body);
    lock_back(save);
    release_deferred();
    if (!failure) return true;
    translate(failure, how);
    return false;
}

// ---------------------------------------------------------------------------
// Wrapper rows
//
// A slot carries one converted argument or the result between the runtime and
// the typed call of a row.
union Slot {
    void* p;
    int64_t i;
    uint64_t u;
    double d;
    float f;
    bool b;
    char c;
    const char* s;
    std::string* str;
};

typedef void (*Thunk)(Slot* args, Slot* result);
typedef void (*Drop)(void* owned);  // frees an owned result the call loop could not hand over

// Argument kinds, result kinds, policies and flags: one list, shared with the
// wrapper generator (kinds.def). The declared type text of an argument is
// carried in its row exactly as the SDK declares it; it is what messages quote.
enum ArgKind : uint8_t {
#define ARG_KIND(name, holder, meaning) A_##name,
#include "kinds.def"
};
enum HolderUse : uint8_t {
#define HOLDER(name, meaning) H_##name,
#include "kinds.def"
};
// Each argument kind's holder use, by kind.
inline constexpr HolderUse kHolderUse[] = {
#define ARG_KIND(name, holder, meaning) H_##holder,
#include "kinds.def"
};
// The argument kinds of the given holder uses, one bit per kind: the call
// loop's questions about a kind are answered by a bit of one of these.
constexpr uint64_t kinds_with(std::initializer_list<HolderUse> uses) {
    uint64_t mask = 0;
    for (size_t k = 0; k < std::size(kHolderUse); ++k)
        for (HolderUse u : uses)
            if (kHolderUse[k] == u) mask |= uint64_t{1} << k;
    return mask;
}
static_assert(std::size(kHolderUse) <= 64, "one bit of a kind mask per argument kind");
// A holder (or an object carrying one in "this") is what the argument takes.
constexpr uint64_t kTakesHolder = kinds_with({H_OBJECT, H_CONVERTED, H_CLAIM, H_ANY});
// ... converted to the argument's record type.
constexpr uint64_t kTypedHolder = kinds_with({H_OBJECT, H_CONVERTED, H_CLAIM});
// ... taken inline when it is of that type (or of the type last cast to it).
constexpr uint64_t kInlineHolder = kinds_with({H_OBJECT});
// ... whose use the call counts (a delete waits for the call to end).
constexpr uint64_t kUsedHolder = kinds_with({H_OBJECT, H_CONVERTED, H_ANY});
constexpr bool kind_in(uint64_t kinds, unsigned kind) { return kinds >> kind & 1; }
enum ResKind : uint8_t {
#define RES_KIND(name, meaning) R_##name,
#include "kinds.def"
};
enum : uint8_t {
#define POLICY(name, bit, meaning) P_##name = bit,
#include "kinds.def"
};
enum : uint8_t {
#define FN_FLAG(name, bit, meaning) F_##name = bit,
#include "kinds.def"
};
enum : int {
#define MAX_ARGS(n) kMaxArgs = n,
#include "kinds.def"
};
enum : uint8_t {
#define OWNERSHIP(name, flags, meaning) O_##name = flags,
#include "kinds.def"
};

// An argument as hand-written wrappers and directors describe it.
struct Arg {
    uint8_t kind;
    uint16_t type;     // type record index for pointer kinds
    const char* decl;  // declared type, as messages quote it
};

// The records of a generated file (a unit) hold no pointers, so that they need
// no load-time relocation and their pages stay untouched until a row is used:
// texts are offsets into the unit's text, argument rows and overloads indices
// into its arrays, thunks numbered cases of its one call function.
constexpr uint32_t kNoText = 0xffffffff;

struct ArgRow {
    uint8_t kind;
    uint16_t type;  // type record index for pointer kinds
    uint32_t decl;  // declared type, as messages quote it (text offset)
};

struct Ovl {
    uint16_t thunk;   // case of the unit's call function
    uint16_t args;    // its first argument row in the unit's rows
    uint8_t nargs;
    uint8_t rkind;
    uint8_t rflags;   // ownership flags of an object result
    uint8_t policy;
    uint16_t rtype;   // type record index of an object result
    uint8_t rarg;     // for R_U8ARRAY: the argument whose array is the result
    uint8_t drop;     // the unit's deleter of an owned result (0: the result owns nothing)
};

struct Unit {
    const char* text;
    void (*call)(unsigned thunk, Slot* args, Slot* result);
    const ArgRow* args;
    const Ovl* ovls;
    const Drop* drops;  // [0] is null
};

struct Fn {
    uint16_t unit;        // place of its unit in the module's list (units)
    uint16_t ovls;        // its first overload in the unit's overloads; they follow in dispatch order
    uint32_t name;        // Python name (text offset)
    uint32_t prototypes;  // overloads' prototype lines, for the overload error (text offset or kNoText)
    uint8_t novl;
    uint8_t flags;
    // For each count n of arguments: 1 + the index in ovls of the one overload
    // of n arguments when it may run without checking them first (their
    // conversions refuse what the checks refuse, and change nothing); else 0.
    uint8_t by_count[kMaxArgs + 1];
    // The first overload (in dispatch order) whose first argument takes no
    // holder: a call whose first argument is a number starts there.
    uint8_t first_value;
};

// The module's units, defined by its generated method table.
extern const Unit* const units[];

// Deleter of an owned object result of type T.
template <class T>
void drop_object(void* p) {
    delete static_cast<T*>(p);
}

// Owned objects of types no proxy class wraps (copies the module made, such
// as a node's implementation handle): the type's deleter, noted when such a
// result is first handed out, frees them when their holder dies, where a
// holder of a type without a destroy method would otherwise leak its object.
// Both with the interpreter lock held.
void native_free_with(swig_type_info* ty, Drop drop);
Drop native_free_of(const swig_type_info* ty);

// Deleters of the owned string results.
void drop_std_string(void* p);
void drop_gcstring(void* p);
void drop_pyobject(void* p);  // a new reference (lock held)
void drop_block(void* p);     // a read's block (read_block)

// The block a read of `n` bytes (a U8LEN argument) fills: zeroed, kept in the
// call's result slot (`keep`), where the call loop makes it the result array
// or frees it when the call fails. No lock needed; std::bad_alloc when memory
// is short.
uint8_t* read_block(int64_t n, void** keep);

// A thunk of an overload with the UPCALL policy finds the Python object it was
// called with in the slot after its last argument.
inline PyObject* called_with(const Slot* args, int nargs) { return static_cast<PyObject*>(args[nargs].p); }

// Thrown by a thunk (without the interpreter lock) to fail with a Python error
// of its own; the call loop sets it once the lock is back.
struct PythonError {
    PyObject* type;
    const char* text;
};

// Thrown where the Python error is already set (a signal handler raised).
struct PendingError {};


// The one entry of every wrapper: the row's arguments as a vector and the
// names of keyword arguments (null or empty when none), as the interpreter
// enters a fast-call function.
PyObject* call(const Fn* fn, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Pieces hand-written wrappers use. `matched`, when given, receives the holder
// a pointer argument came from (null for None and for values).
int convert_arg(const char* fname, const Arg& a, int pos, PyObject* obj, Slot& out, void*& cleanup,
                SwigPyObject** matched = nullptr);
bool check_arg(const Arg& a, PyObject* obj);
PyObject* arg_error(const char* fname, int code, int pos, const char* decl);
PyObject* null_ref_error(const char* fname, int pos, const char* decl);
PyObject* overload_error(const char* fname, const char* prototypes);
// The entry checks of a hand-written row: keywords refused as the interpreter
// refuses them for a function that takes a positional tuple ("NAME() takes no
// keyword arguments"), then a count outside [min, max] in its own wording.
// False with the error set.
bool no_keywords(const char* name, PyObject* kwnames);
bool entry_check(const char* name, Py_ssize_t nargs, PyObject* kwnames, Py_ssize_t min, Py_ssize_t max);

// Compile-time check of a row against the SDK member its typed call names:
// member<A...>::of(&C::m, 0) is well-formed only when C (or a base) has a
// member m with exactly the parameters A... (const or not), and its type is
// that member's result; returns<that, R> holds when the result is R, const or
// not (a function type drops the const of a non-class result), and for any
// result without R. Used unevaluated only (decltype), so nothing is built.
template <class... A>
struct member {
    template <class R, class B>
    static R of(R (B::*)(A...), int);
    template <class R, class B>
    static R of(R (B::*)(A...) const, long);
};
template <class Got, class Want = Got>
constexpr bool returns = std::is_same_v<std::remove_cv_t<Got>, std::remove_cv_t<Want>>;

}  // namespace rt
