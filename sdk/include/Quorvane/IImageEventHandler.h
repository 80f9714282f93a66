// Interface of handlers that receive each new image of a camera.
#pragma once
#include "EventHandler.h"
#include "ImagePtr.h"

namespace Quorvane {


class QUORVANE_API IImageEventHandler : public virtual EventHandler {
public:
    virtual ~IImageEventHandler();
    virtual void OnImageEvent(ImagePtr image) = 0;

protected:
    IImageEventHandler();
};

} // namespace Quorvane
