#include "compose/refile.h"
