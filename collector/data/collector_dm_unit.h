#pragma once

#include "collector/data/Tdm.h"

// The app's one data module, created by the app's start-up and living as long as the app.
extern Tdm* dm;
