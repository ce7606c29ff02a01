#include "core/mesg.h"
