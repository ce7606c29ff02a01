#include "support/fake_nntp.h"
