// Every SDK header the wrappers and the type table need, plus the module's own
// classes.
#pragma once
#include "Quorvane/QuorDefs.h"
#include "Quorvane/Exception.h"
#include "Quorvane/BasePtr.h"
#include "Quorvane/GenICam/gcstring.h"
#include "Quorvane/CameraDefs.h"
#include "Quorvane/TransportLayerDefs.h"
#include "Quorvane/GenApi/GenApi.h"
#include "Quorvane/GenApi/Pointer.h"
#include "Quorvane/QuorImage.h"
#include "Quorvane/Video/QuorVideo.h"
#include "Quorvane/QuorDevice.h"
#include "Quorvane/QuorUpdate.h"
#include "module_classes.h"
