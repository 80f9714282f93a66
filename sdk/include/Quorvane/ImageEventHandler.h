// Base class for image handlers: derive and implement OnImageEvent.
#pragma once
#include "IImageEventHandler.h"

namespace Quorvane {

class QUORVANE_API ImageEventHandler : public IImageEventHandler {
public:
    ImageEventHandler();
    virtual ~ImageEventHandler();
    virtual void OnImageEvent(ImagePtr image) = 0;
};

} // namespace Quorvane
