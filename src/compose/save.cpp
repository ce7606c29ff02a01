#include "compose/save.h"
