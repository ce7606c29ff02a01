#include "model/artstruct.h"
