// Director classes of the device layer: SDK objects whose virtual methods are
// forwarded to the methods of the same name of a Python object (an instance of
// a Python subclass of the handler or list class).
#pragma once
#include "director.h"
#include "sdk_all.h"

namespace pyquor {

// Calls method `name` of the director's Python object with the argument
// objects (new references, taken over; a null one means its conversion failed
// with the error set). Call with the interpreter lock held. Returns the new
// result, or null when the Python object is being destroyed (the call is then
// skipped). A Python failure is thrown as Swig::DirectorMethodException.
PyObject* forward(const Swig::Director* director, const char* cls, const char* name, PyObject** args, int nargs);

// False once the interpreter is finalising: SDK threads must not enter it then.
bool python_ready();

}  // namespace pyquor

// The bookkeeping every director class shares: the per-method flags and the
// Python object given at construction.
#define PYQUOR_DIRECTOR_INNER                                                             \
    bool swig_get_inner(const char* name) const override { return inner_get(name); }     \
    void swig_set_inner(const char* name, bool v) const override { inner_set(name, v); }

// A handler director: the handler class with its event methods forwarded.
#define PYQUOR_HANDLER_DIRECTOR(Name, ...)                                                          \
    class SwigDirector_##Name : public Quorvane::Name, public Swig::Director, private Swig::DirectorInner { \
    public:                                                                                       \
        explicit SwigDirector_##Name(PyObject* self) : Swig::Director(self) {}                     \
        ~SwigDirector_##Name() override;                                                          \
        __VA_ARGS__                                                                               \
        PYQUOR_DIRECTOR_INNER                                                                     \
    };

PYQUOR_HANDLER_DIRECTOR(ImageEventHandler, void OnImageEvent(Quorvane::ImagePtr image) override;)
PYQUOR_HANDLER_DIRECTOR(LoggingEventHandler, void OnLogEvent(Quorvane::LoggingEventDataPtr eventPtr) override;)
PYQUOR_HANDLER_DIRECTOR(DeviceEventHandler, void OnDeviceEvent(Quorvane::GenICam::gcstring eventName) override;
                        uint64_t GetDeviceEventId() const override;
                        Quorvane::GenICam::gcstring GetDeviceEventName() const override;)
PYQUOR_HANDLER_DIRECTOR(DeviceArrivalEventHandler, void OnDeviceArrival(uint64_t serialNumber) override;)
PYQUOR_HANDLER_DIRECTOR(DeviceRemovalEventHandler, void OnDeviceRemoval(uint64_t serialNumber) override;)
PYQUOR_HANDLER_DIRECTOR(InterfaceEventHandler, void OnDeviceArrival(uint64_t serialNumber) override;
                        void OnDeviceRemoval(uint64_t serialNumber) override;)
#undef PYQUOR_HANDLER_DIRECTOR

class SwigDirector_CameraList : public Quorvane::CameraList, public Swig::Director, private Swig::DirectorInner {
public:
    explicit SwigDirector_CameraList(PyObject* self) : Swig::Director(self) {}
    SwigDirector_CameraList(PyObject* self, const Quorvane::CameraList& other)
        : Quorvane::CameraList(other), Swig::Director(self) {}
    // Element access is the SDK's own, never Python's.
    Quorvane::CameraPtr operator[](unsigned int index) override { return CameraList::operator[](index); }
    unsigned int GetSize() const override;
    Quorvane::CameraPtr GetByIndex(unsigned int index) const override;
    Quorvane::CameraPtr GetBySerial(std::string serialNumber) const override;
    void Clear() override;
    void RemoveBySerial(std::string serialNumber) override;
    void RemoveByIndex(unsigned int index) override;
    void Append(Quorvane::CameraList& otherList) override;
    PYQUOR_DIRECTOR_INNER
};

class SwigDirector_InterfaceList : public Quorvane::InterfaceList, public Swig::Director, private Swig::DirectorInner {
public:
    explicit SwigDirector_InterfaceList(PyObject* self) : Swig::Director(self) {}
    SwigDirector_InterfaceList(PyObject* self, const Quorvane::InterfaceList& other)
        : Quorvane::InterfaceList(other), Swig::Director(self) {}
    Quorvane::InterfacePtr operator[](unsigned int index) override { return InterfaceList::operator[](index); }
    unsigned int GetSize() const override;
    Quorvane::InterfacePtr GetByIndex(unsigned int index) const override;
    void Clear() override;
    PYQUOR_DIRECTOR_INNER
};
