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
// view of its own bitness: a 32-bit Firebird on 64-bit Windows is seen through the other view.
std::optional<std::string> defaultInstance(DWORD view) {
    wchar_t folder[MAX_PATH];
    DWORD size = sizeof folder;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances",
                     L"DefaultInstance", RRF_RT_REG_SZ | view, nullptr, folder,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return narrow(folder);
}

std::vector<InstalledFirebird> installedFirebirds() {
    const DWORD own = kProgramBits == 64 ? RRF_SUBKEY_WOW6464KEY : RRF_SUBKEY_WOW6432KEY;
    const DWORD other = kProgramBits == 64 ? RRF_SUBKEY_WOW6432KEY : RRF_SUBKEY_WOW6464KEY;
    std::vector<InstalledFirebird> found;
    if (auto folder = defaultInstance(own))
        found.push_back({*folder, false});
    if (auto folder = defaultInstance(other))
        found.push_back({*folder, true});
    return found;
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

std::vector<InstalledFirebird> installedFirebirds() {
    return {};
}
#endif

// Why a full path cannot be this program's client before trying to load it: missing, or built
// for the other bitness (which Windows would refuse with a bare error number).
std::optional<std::string> unfit(const std::string& path) {
    if (path.find_first_of("\\/") == std::string::npos)
        return std::nullopt;
#ifdef _WIN32
    std::ifstream file(widen(path).c_str(), std::ios::binary);
#else
    std::ifstream file(path, std::ios::binary);
#endif
    if (!file)
        return "não existe";
    std::string first(4096, '\0');
    file.read(first.data(), static_cast<std::streamsize>(first.size()));
    first.resize(static_cast<std::size_t>(file.gcount()));
    const int bits = libraryBits(first);
    if (bits != 0 && bits != kProgramBits)
        return "cliente de " + std::to_string(bits) + " bits, e este programa é de " +
               std::to_string(kProgramBits) + " bits: instale o ServerTallyra de " +
               std::to_string(bits) + " bits";
    return std::nullopt;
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
    search.installed = installedFirebirds();

    std::string reasons;
    for (const ClientCandidate& candidate : clientCandidates(search)) {
        std::optional<std::string> why = unfit(candidate.path);
        if (!why) {
            if (Handle handle = open(candidate.path)) {
                if (symbol(handle, kEntryPoint)) {
                    g_loaded = true;
                    return handle;
                }
                close(handle);
                why = "cliente do Firebird 2.5 ou anterior (sem a interface do Firebird 3)";
            } else {
                why = lastError();
            }
        }
        reasons += "\n- " + candidate.path + " (" + candidate.where + "): " + *why;
    }
    throw DbError("Biblioteca cliente do Firebird 3 não encontrada; instale o cliente do "
                  "Firebird ou indique o arquivo em TALLYRA_FBCLIENT. Procurada em:" +
                  reasons);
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
