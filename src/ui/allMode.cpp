#include "ui/allMode.h"
