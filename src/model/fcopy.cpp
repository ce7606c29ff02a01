#include "model/fcopy.h"
