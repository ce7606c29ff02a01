#include "model/artstruct.h"

AvlTable* NewsGroupTable = nullptr;
int ActiveGroupsCount = 0;
Newsgroup** Newsrc = nullptr;
uint32_t MaxGroupNumber = 0;
uint32_t NewsrcCapacity = 0;
Newsgroup* CurrentGroup = nullptr;
