#include "ui/Xmisc.h"
