#include "model/hash.h"
