#include "ui/busyCursor.h"
