#include "ui/ngMode.h"
