#include "nntp/clientlib.h"
