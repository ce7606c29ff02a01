#include "newsrc/rcparse.h"
