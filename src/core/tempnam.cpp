#include "core/tempnam.h"
