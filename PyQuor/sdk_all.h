// Every SDK header the wrappers and the type table need, plus the module's own
// classes. Headers of areas not present in this SDK build are skipped.
#pragma once
#include "Quorvane/QuorDefs.h"
#include "Quorvane/Exception.h"
#include "Quorvane/BasePtr.h"
#include "Quorvane/GenICam/gcstring.h"
#if __has_include("Quorvane/CameraDefs.h")
#include "Quorvane/CameraDefs.h"
#endif
#if __has_include("Quorvane/TransportLayerDefs.h")
#include "Quorvane/TransportLayerDefs.h"
#endif
#if __has_include("Quorvane/GenApi/GenApi.h")
#include "Quorvane/GenApi/GenApi.h"
#endif
#if __has_include("Quorvane/GenApi/Pointer.h")
#include "Quorvane/GenApi/Pointer.h"
#endif
#if __has_include("Quorvane/QuorImage.h")
#include "Quorvane/QuorImage.h"
#endif
#if __has_include("Quorvane/Video/QuorVideo.h")
#include "Quorvane/Video/QuorVideo.h"
#endif
#if __has_include("Quorvane/QuorDevice.h")
#include "Quorvane/QuorDevice.h"
#endif
#if __has_include("Quorvane/QuorUpdate.h")
#include "Quorvane/QuorUpdate.h"
#endif
#include "module_classes.h"
