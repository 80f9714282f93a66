// Everything of the node layer.
#pragma once
#include "Types.h"
#include "Container.h"
#include "Interfaces.h"
#include "NodeCallback.h"
#include "Nodes.h"
#include "IEnumerationT.h"
#include "NodeMap.h"
#include "FeatureBag.h"
#include "Pointer.h"
#include "../GenICam/GCUtilities.h"
