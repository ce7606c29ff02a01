#include "reading/killfile.h"
