// Small helpers of the device-layer wrappers: reaching the object behind a
// self that is either the object or a smart pointer to it, the camera's 4-byte
// port access, and the action command with its result room checked.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "runtime.h"
#include "sdk_all.h"

namespace pyquor {

// The object a method runs on: the object itself, or what a smart pointer
// points to (its operator-> throws the SDK exception for an empty pointer).
template <class T>
inline T* target(T* p) {
    return p;
}
template <class T, class B>
inline T* target(Quorvane::BasePtr<T, B>* p) {
    return p->operator->();
}

// Sends an action command. Result records made by this module come one at a
// time (new_ActionCommandResult), so the count of records the SDK may write
// is never more than one: a larger count would let the SDK write past the
// caller's record.
template <class S>
inline void send_action(S* s, unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                        unsigned long long actionTime = 0, unsigned int* pResultSize = nullptr,
                        Quorvane::ActionCommandResult* results = nullptr) {
    if (pResultSize && results && *pResultSize > 1) *pResultSize = 1;
    s->SendActionCommand(deviceKey, groupKey, groupMask, actionTime, pResultSize, results);
}

// Waits for the next image in slices of at most 100 ms, taking the interpreter
// lock back between them to run Python's signal handlers: Ctrl-C interrupts a
// long or infinite wait with KeyboardInterrupt, and the camera stays as it was
// (no image is taken). The time-out is kept as one deadline over the slices.
template <class C>
inline Quorvane::ImagePtr next_image(C* camera, uint64_t grabTimeout = Quorvane::EVENT_TIMEOUT_INFINITE,
                                     uint64_t streamID = 0) {
    using clock = std::chrono::steady_clock;
    constexpr uint64_t kSlice = 100;
    const bool forever = grabTimeout == Quorvane::EVENT_TIMEOUT_INFINITE;
    const auto start = clock::now();
    for (;;) {
        uint64_t left = grabTimeout;
        if (!forever) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
            left = grabTimeout > static_cast<uint64_t>(spent) ? grabTimeout - spent : 0;
        }
        if (left <= kSlice) return camera->GetNextImage(left, streamID);
        try {
            return camera->GetNextImage(kSlice, streamID);
        } catch (const Quorvane::Exception& e) {
            if (e.GetError() != Quorvane::QUORVANE_ERR_TIMEOUT) throw;
        }
        rt::check_signals();
    }
}

}  // namespace pyquor

// The camera's register port, four bytes at a time, in host byte order.
inline uint32_t Quorvane_ICameraBase_ReadPort(Quorvane::ICameraBase* self, uint64_t iAddress) {
    uint32_t value = 0;
    self->ReadPort(iAddress, &value, 4);
    return value;
}

inline void Quorvane_ICameraBase_WritePort(Quorvane::ICameraBase* self, uint64_t iAddress, uint32_t pBuffer) {
    self->WritePort(iAddress, &pBuffer, 4);
}
