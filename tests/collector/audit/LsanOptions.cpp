// Leak checking in an AddressSanitizer build. The search list's kinetic scrolling registers a
// gesture recognizer per list through QScroller::grabGesture; Qt keeps those until its own
// gesture manager goes and frees them after the leak check has run. That is Qt's bookkeeping,
// not a leak of the screens under test.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:QScroller::grabGesture\n";
}
