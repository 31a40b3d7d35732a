#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra::db::fb {

// A place the Firebird client library is looked for, and what that place is (for the message
// that names every place looked in when none had a usable client).
struct ClientCandidate {
    std::string path; // a full path, or the bare file name for the system's own search
    std::string where;
};

// A Firebird installation the machine records (on Windows, the registry's default instance).
struct InstalledFirebird {
    std::string folder;
    // Recorded for the other bitness (a 32-bit Firebird seen by a 64-bit program): its client
    // is listed all the same, so that the message can say why it does not fit.
    bool otherBitness = false;
};

struct ClientSearch {
    std::string chosen;        // TALLYRA_FBCLIENT; empty when not set
    std::string programFolder; // the running program's folder; empty to not look beside it
    std::vector<InstalledFirebird> installed;
    std::string libraryName = "fbclient.dll";
    char separator = '\\';
};

// The places to try, in order: the file chosen in TALLYRA_FBCLIENT, the library beside the
// program (a client the shop copied there, or the one the setup installed), each installed
// Firebird's folder (3.0 and later keep the client there; 2.5 in bin\), and last the bare name,
// which the system looks for in its own folders and on PATH.
std::vector<ClientCandidate> clientCandidates(const ClientSearch& search);

// What the registry records of Firebird: the `DefaultInstance` value of
// HKLM\SOFTWARE\Firebird Project\Firebird Server\Instances read in the registry's view of the
// program's own bitness and in the other one (empty where there is none). Each installer writes
// its view: a 32-bit Firebird on 64-bit Windows is seen by a 64-bit program in the other view.
struct FirebirdRegistry {
    std::string ownView;
    std::string otherView;
};

// The installations those values name, the program's own bitness first.
std::vector<InstalledFirebird> installedFirebirds(const FirebirdRegistry& registry);

// What the program learns of a library file before it uses it.
struct LibraryFacts {
    bool exists = false;
    int bits = 0;           // 32 or 64; 0 when the file's header does not say
    std::string loadError;  // why the system would not load it (a library it needs is missing)
    bool firebird3 = false; // exports fb_get_master_interface: Firebird 3 or later
};

// Why a library with these facts cannot be this program's client, in Portuguese; nothing when
// it can.
std::optional<std::string> whyUnfit(const LibraryFacts& facts, int programBits);

// The first candidate whose library fits, or, when none does, the message that lists every
// place looked in and why each failed. `facts` is asked of each candidate in order.
struct ClientPick {
    std::optional<std::string> path;
    std::string error;
};
ClientPick pickClient(const std::vector<ClientCandidate>& candidates, int programBits,
                      const std::function<LibraryFacts(const std::string& path)>& facts);

// The bitness a Windows library was built for, from the first bytes of the file (its PE
// header): 32 or 64; 0 when the bytes are not a Windows library for x86 or x86-64.
int libraryBits(std::string_view firstBytes);

} // namespace tallyra::db::fb
