#pragma once

namespace tallyra::collector {

// The whole collector app: its options, start-up, event loop and orderly end. The executable's
// main is this and nothing else; answers the exit code.
int runColetor(int argc, char** argv);

} // namespace tallyra::collector
