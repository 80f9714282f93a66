// Inference results that a camera sends with an image.
#pragma once
#include "ImageDefs.h"

namespace Quorvane {

struct InferenceBoxRect {
    int16_t topLeftXCoord = 0;
    int16_t topLeftYCoord = 0;
    int16_t bottomRightXCoord = 0;
    int16_t bottomRightYCoord = 0;
};

struct InferenceBoxCircle {
    int16_t centerXCoord = 0;
    int16_t centerYCoord = 0;
    int16_t radius = 0;
};

struct InferenceBoxRotatedRect {
    int16_t topLeftXCoord = 0;
    int16_t topLeftYCoord = 0;
    int16_t bottomRightXCoord = 0;
    int16_t bottomRightYCoord = 0;
    short rotationAngle = 0;
};

// One box; boxType tells which of the three shapes describes it.
struct InferenceBoundingBox {
    InferenceBoxType boxType = INFERENCE_BOX_TYPE_RECTANGLE;
    int16_t classId = 0;
    float32_t confidence = 0.0f;
    InferenceBoxRect rect;
    InferenceBoxCircle circle;
    InferenceBoxRotatedRect rotatedRect;
};

struct InferenceBoundingBoxResultData;

// A list of bounding boxes, parsed from the camera's chunk bytes.
//
// Byte layout (little-endian): version (int8), box size in bytes (int8),
// box count (int16), then the boxes. Each box: type (uint16), class id
// (int16), confidence (float32), then six int16 shape values: the rectangle
// or rotated rectangle corners (x0, y0, x1, y1) and the rotation angle, or
// the circle's centre (x, y) and radius.
class QUORVANE_API InferenceBoundingBoxResult {
public:
    static const int8_t kVersion = 1;
    static const int8_t kBoxSize = 20;
    static const int kHeaderSize = 4;

    InferenceBoundingBoxResult();
    InferenceBoundingBoxResult(const uint8_t* data, const int64_t lengthInBytes);
    InferenceBoundingBoxResult(const InferenceBoundingBoxResult& other);
    InferenceBoundingBoxResult& operator=(const InferenceBoundingBoxResult& other);
    ~InferenceBoundingBoxResult();

    int8_t GetVersion() const;
    int16_t GetBoxCount() const;
    int8_t GetBoxSize() const;
    InferenceBoundingBox GetBoxAt(const uint16_t index) const;

private:
    void Parse(const uint8_t* data, int64_t lengthInBytes);
    InferenceBoundingBoxResultData* m_pData;
};

} // namespace Quorvane
