#pragma once

// The Firebird client library is loaded when the database layer is first used instead of
// being linked: the program starts, and says what is missing, on a machine without it, and
// the Windows build needs no import library. Everything else goes through the interfaces
// handed out by fb_get_master_interface.

namespace tallyra::db::fb {

// The address of an exported function of the client library (loaded on the first call), or
// null when the library has no such function. Throws DbError when the library cannot be
// loaded; a later call tries again.
void* clientFunction(const char* name);

// Whether the client library has been loaded in this process.
bool clientLoaded() noexcept;

} // namespace tallyra::db::fb
