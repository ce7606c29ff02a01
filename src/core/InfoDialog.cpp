#include "core/InfoDialog.h"
