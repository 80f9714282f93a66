// Transport-layer feature set of one system.
#pragma once
#include "TransportLayer.h"
