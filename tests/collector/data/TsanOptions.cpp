// ThreadSanitizer reads these when the suite runs in a -DTALLYRA_SANITIZE=thread build.
//
// Qt, GLib, QtKeychain and cpp-httplib come from the distribution, not built with the sanitizer:
// their own locking (futex-based QMutex, QThread::wait, the event dispatcher's wake-ups) is
// invisible to it, so memory they hand between their threads looks unsynchronised. The
// accesses those libraries make themselves are ignored; every access of the project's own
// code, and the standard-library locking it uses, is still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Network.so.6\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "called_from_lib:libQt6Sql.so.6\n"
           "called_from_lib:libqsqlite.so\n"
           "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libqt6keychain.so.1\n"
           "called_from_lib:libcpp-httplib.so.0.11\n";
}
