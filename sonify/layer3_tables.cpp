// Layer III tables.
#include "sonify/decoder.h"
