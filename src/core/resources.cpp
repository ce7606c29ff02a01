#include "core/resources.h"
