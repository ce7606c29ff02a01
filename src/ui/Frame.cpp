#include "ui/Frame.h"
