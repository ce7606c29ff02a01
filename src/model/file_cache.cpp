#include "model/file_cache.h"
