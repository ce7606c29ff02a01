#include "ui/xthelper.h"
