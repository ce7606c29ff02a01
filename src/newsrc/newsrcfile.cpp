#include "newsrc/newsrcfile.h"
