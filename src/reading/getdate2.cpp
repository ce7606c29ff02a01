#include "reading/getdate2.h"
