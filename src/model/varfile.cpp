#include "model/varfile.h"
