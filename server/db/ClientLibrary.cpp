#include "server/db/ClientLibrary.h"

#include "server/db/ClientSearch.h"
#include "server/db/DbError.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tallyra::db::fb {

namespace {

// The client must export this: Firebird 2.5's and older do not, and cannot serve this program
// (a Firebird 3 client still speaks to a 2.5 server).
constexpr const char* kEntryPoint = "fb_get_master_interface";
constexpr int kProgramBits = sizeof(void*) * 8;

#ifdef _WIN32
using Handle = HMODULE;
constexpr const char* kLibraryName = "fbclient.dll";
constexpr char kSeparator = '\\';

std::wstring widen(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
    return wide;
}

std::string narrow(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

std::string lastError() {
    return "erro " + std::to_string(GetLastError());
}

Handle open(const std::string& path) {
    // A bare name: the system's search (the program's folder, the system folders, PATH). A
    // full path: the library's own folder is searched for its dependencies (the ICU and the
    // engine plugins).
    return LoadLibraryExW(
        widen(path).c_str(), nullptr,
        path.find_first_of("\\/") == std::string::npos ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

void close(Handle handle) {
    FreeLibrary(handle);
}

void* symbol(Handle handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(handle, name));
}

std::string programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : narrow(path.substr(0, slash).c_str());
}

// The installer of Firebird records the folder of its default instance, in the registry's
// view of its own bitness.
std::string defaultInstance(DWORD view) {
    wchar_t folder[MAX_PATH];
    DWORD size = sizeof folder;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances",
                     L"DefaultInstance", RRF_RT_REG_SZ | view, nullptr, folder,
                     &size) != ERROR_SUCCESS)
        return {};
    return narrow(folder);
}

FirebirdRegistry firebirdRegistry() {
    const DWORD own = kProgramBits == 64 ? RRF_SUBKEY_WOW6464KEY : RRF_SUBKEY_WOW6432KEY;
    const DWORD other = kProgramBits == 64 ? RRF_SUBKEY_WOW6432KEY : RRF_SUBKEY_WOW6464KEY;
    return {defaultInstance(own), defaultInstance(other)};
}
#else
using Handle = void*;
constexpr const char* kLibraryName = "libfbclient.so.2";
constexpr char kSeparator = '/';

std::string lastError() {
    const char* text = dlerror();
    return text ? text : "erro desconhecido";
}

Handle open(const std::string& path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void close(Handle handle) {
    dlclose(handle);
}

void* symbol(Handle handle, const char* name) {
    return dlsym(handle, name);
}

std::string programFolder() {
    return {}; // the system's own search (ld.so's paths) is where Linux keeps libraries
}

FirebirdRegistry firebirdRegistry() {
    return {};
}
#endif

// The bitness of a full path's library read from its header before loading it (Windows would
// refuse the other bitness with a bare error number), then whether it loads and speaks the
// Firebird 3 interface. The one that does is kept loaded in `kept`.
LibraryFacts examine(const std::string& path, Handle& kept) {
    LibraryFacts facts;
    if (path.find_first_of("\\/") != std::string::npos) {
#ifdef _WIN32
        std::ifstream file(widen(path).c_str(), std::ios::binary);
#else
        std::ifstream file(path, std::ios::binary);
#endif
        if (!file)
            return facts;
        std::string first(4096, '\0');
        file.read(first.data(), static_cast<std::streamsize>(first.size()));
        first.resize(static_cast<std::size_t>(file.gcount()));
        facts.bits = libraryBits(first);
        if (facts.bits != 0 && facts.bits != kProgramBits) {
            facts.exists = true;
            return facts;
        }
    }
    facts.exists = true;
    Handle handle = open(path);
    if (!handle) {
        facts.loadError = lastError();
        return facts;
    }
    facts.firebird3 = symbol(handle, kEntryPoint) != nullptr;
    if (facts.firebird3)
        kept = handle;
    else
        close(handle);
    return facts;
}

std::atomic<bool> g_loaded{false};

// Loaded once and kept for the life of the process: the client's own exit handlers run
// after main and need the library mapped.
Handle load() {
    ClientSearch search;
    search.libraryName = kLibraryName;
    search.separator = kSeparator;
    if (const char* chosen = std::getenv("TALLYRA_FBCLIENT"); chosen && *chosen)
        search.chosen = chosen;
    search.programFolder = programFolder();
    search.installed = installedFirebirds(firebirdRegistry());

    Handle kept{};
    const ClientPick pick =
        pickClient(clientCandidates(search), kProgramBits,
                   [&kept](const std::string& path) { return examine(path, kept); });
    if (!pick.path)
        throw DbError(pick.error);
    g_loaded = true;
    return kept;
}

} // namespace

void* clientFunction(const char* name) {
    static const Handle handle = load();
    return symbol(handle, name);
}

bool clientLoaded() noexcept {
    return g_loaded;
}

} // namespace tallyra::db::fb
