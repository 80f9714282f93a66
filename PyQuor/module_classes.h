// Classes of the module's own that the SDK does not have.
#pragma once
#include <cstdint>
