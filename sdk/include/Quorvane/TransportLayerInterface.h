// Transport-layer feature set of one interface.
#pragma once
#include "TransportLayer.h"
