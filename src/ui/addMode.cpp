#include "ui/addMode.h"
