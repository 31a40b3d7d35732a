/*
 * Defines the global data module pointer, null until something assigns it.
 */
#include "collector/data/collector_dm_unit.h"

Tdm* dm = nullptr;
