/*
 * Defines the data module pointer, null until start-up sets it.
 */
#include "collector/data/Dm.h"

Tdm* dm = nullptr;
