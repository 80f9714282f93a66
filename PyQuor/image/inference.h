// The inference result made from a byte buffer.
#pragma once
#include <cstdint>

#include "sdk_all.h"

namespace pyquor {

// A new result built by the SDK from `length` bytes at `data`. A negative
// length, or a null buffer with a length, is refused before the SDK sees it.
inline Quorvane::InferenceBoundingBoxResult* inference_result(const uint8_t* data, int64_t length) {
    const char* refusal = length < 0 ? "The length of the inference data is negative."
                          : (!data && length > 0) ? "The inference data buffer is null."
                                                  : nullptr;
    if (refusal)
        throw Quorvane::Exception(__LINE__, "SWIG/Inference", "new_InferenceBoundingBoxResult", __DATE__, __TIME__,
                                  refusal, Quorvane::QUORVANE_ERR_INVALID_PARAMETER);
    return new Quorvane::InferenceBoundingBoxResult(data, length);
}

}  // namespace pyquor
