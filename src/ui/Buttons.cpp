#include "ui/Buttons.h"
