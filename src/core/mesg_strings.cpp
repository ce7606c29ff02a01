#include "core/mesg_strings.h"
