// All of the image library.
#pragma once
#include "ImageDefs.h"
#include "ImageOptions.h"
#include "Inference.h"
#include "ChunkData.h"
#include "ImageStatistics.h"
#include "ImagePtr.h"
#include "Image.h"
