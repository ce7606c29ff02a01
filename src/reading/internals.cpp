#include "reading/internals.h"
