#include "ui/cursor.h"
