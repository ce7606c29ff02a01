#include "support/inn_server.h"
