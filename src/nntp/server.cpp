#include "nntp/server.h"
