#include "server/db/ClientLibrary.h"

#include "server/db/DbError.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tallyra::db::fb {

namespace {

#ifdef _WIN32
using Handle = HMODULE;
constexpr const char* kLibraryName = "fbclient.dll";

std::wstring widen(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
    return wide;
}

std::string lastError() {
    return "erro " + std::to_string(GetLastError());
}

Handle open(const std::string& path) {
    // Beside the program, in the system folders or on PATH; a full path as given. The
    // library's own folder is searched for its dependencies (the ICU and the engine plugins).
    return LoadLibraryExW(
        widen(path).c_str(), nullptr,
        path.find_first_of("\\/") == std::string::npos ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* symbol(Handle handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(handle, name));
}

// The installer of Firebird records the folder of its default instance; fbclient.dll is
// there unless the installation also copied it to the system folder.
std::vector<std::string> installedCopies() {
    wchar_t folder[MAX_PATH];
    DWORD size = sizeof folder;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances",
                     L"DefaultInstance", RRF_RT_REG_SZ, nullptr, folder, &size) != ERROR_SUCCESS)
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, folder, -1, nullptr, 0, nullptr, nullptr);
    std::string path(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, folder, -1, path.data(), length, nullptr, nullptr);
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return {path + kLibraryName};
}
#else
using Handle = void*;
constexpr const char* kLibraryName = "libfbclient.so.2";

std::string lastError() {
    const char* text = dlerror();
    return text ? text : "erro desconhecido";
}

Handle open(const std::string& path) {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* symbol(Handle handle, const char* name) {
    return dlsym(handle, name);
}

std::vector<std::string> installedCopies() {
    return {};
}
#endif

std::atomic<bool> g_loaded{false};

// Loaded once and kept for the life of the process: the client's own exit handlers run
// after main and need the library mapped.
Handle load() {
    std::vector<std::string> candidates;
    if (const char* chosen = std::getenv("TALLYRA_FBCLIENT"); chosen && *chosen)
        candidates.emplace_back(chosen);
    candidates.emplace_back(kLibraryName);
    for (std::string& path : installedCopies())
        candidates.push_back(std::move(path));

    std::string reasons;
    for (const std::string& path : candidates) {
        if (Handle handle = open(path)) {
            g_loaded = true;
            return handle;
        }
        reasons += "\n" + path + ": " + lastError();
    }
    throw DbError("Biblioteca cliente do Firebird 3 não encontrada; instale o cliente do "
                  "Firebird ou indique o arquivo em TALLYRA_FBCLIENT." +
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
