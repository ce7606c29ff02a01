#include "model/activecache.h"
