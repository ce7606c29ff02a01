#include "ui/ButtonBox.h"
