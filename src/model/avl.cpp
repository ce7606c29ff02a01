#include "model/avl.h"
