#include "ui/InfoLine.h"
