#include "reading/sort.h"
