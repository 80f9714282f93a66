// Transport-layer feature set of one stream.
#pragma once
#include "TransportLayer.h"
