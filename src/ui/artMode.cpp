#include "ui/artMode.h"
