// A camera as the camera lists hand it out. Cameras are made by the SDK only.
#pragma once
#include "CameraBase.h"

namespace Quorvane {

class QUORVANE_API Camera : public CameraBase {
public:
    virtual ~Camera();
    virtual void Init();

protected:
    friend struct CameraData;
    Camera();
};

} // namespace Quorvane
