// What the sanitizers read at start-up in a -DTALLYRA_SANITIZE build of the suites.
//
// Qt, GLib, QtKeychain, cpp-httplib and Firebird come from the distribution, not built with
// the sanitizer. Their own locking (futex-based QMutex, the event dispatcher's wake-ups, the
// hand-overs to the threads Qt Gui keeps for itself, httplib's and the engine's mutexes) is
// invisible to ThreadSanitizer, so memory they hand between their threads looks unguarded;
// what those libraries access themselves is left out.
// Every access of the project's own code, and the standard-library locking it uses, is still
// checked: our handlers run on httplib's threads, below its frames, so httplib is matched by
// the calls it makes itself only. Lock-order checking is off: the embedded engine holds more
// locks at once than the checker can follow, which stops the process.
//
// The Firebird client (and its big-number and ICU libraries) makes allocations once per
// process for the login and never frees them; Qt 6.4 keeps the flick recogniser of a
// kinetic-scrolling widget (16 bytes) after the widget is gone, one per list view made.

#if defined(TALLYRA_SANITIZE_THREAD)

extern "C" const char* __tsan_default_options() {
    return "detect_deadlocks=0";
}

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Network.so.6\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "called_from_lib:libQt6Sql.so.6\n"
           "called_from_lib:libqsqlite.so\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libqt6keychain.so.1\n"
           "called_from_lib:libcpp-httplib.so\n"
           "race:libEngine12.so\n"
           "race:libfbclient.so\n";
}

#elif defined(TALLYRA_SANITIZE_ADDRESS)

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libtommath.so\n"
           "leak:libfbclient.so\n"
           "leak:libEngine12.so\n"
           "leak:libicuuc.so\n"
           "leak:libicui18n.so\n"
           "leak:QScroller::grabGesture\n";
}

#endif
