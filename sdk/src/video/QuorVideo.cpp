// Video writer of the stand-in SDK.
#include "Quorvane/Exception.h"
