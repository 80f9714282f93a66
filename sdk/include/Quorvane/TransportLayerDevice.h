// Transport-layer feature set of one device.
#pragma once
#include "TransportLayer.h"
