#include "core/error_hnds.h"
