// The state of the program every layer may look at (core/zaf.h).
#include "core/zaf.h"

int ZAFState = 0;
int inchannel = -1;
int outchannel = -1;
