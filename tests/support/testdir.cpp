#include "support/testdir.h"
