#pragma once

#include "collector/data/Tdm.h"

// The app's one data module, set by the app's start-up, which owns it, for as long as the app
// runs. Screens are handed the module they use and never read this.
extern Tdm* dm;
