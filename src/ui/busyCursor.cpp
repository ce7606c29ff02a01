#include "ui/busyCursor.h"

#include "core/screen.h"

void zafBusyCursor() {}
void zafUnbusyCursor() {}
