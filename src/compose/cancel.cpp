#include "compose/cancel.h"
