// Small helpers of the device-layer wrappers: reaching the object behind a
// self that is either the object or a smart pointer to it, the camera's 4-byte
// port access, and the action command with its result room checked.
#pragma once
#include <cstdint>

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
