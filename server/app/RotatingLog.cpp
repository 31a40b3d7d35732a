#include "server/app/RotatingLog.h"

#include <chrono>
#include <ctime>

namespace tallyra::app {

namespace {

#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n"; // as Notepad and the shop's tools expect
#else
constexpr const char* kLineEnd = "\n";
#endif

std::string localStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
    return text;
}

std::filesystem::path numbered(const std::filesystem::path& file, int n) {
    std::filesystem::path old = file;
    old += "." + std::to_string(n);
    return old;
}

} // namespace

RotatingLog::RotatingLog(std::filesystem::path file, std::uintmax_t maxBytes, int keep)
    : m_file(std::move(file))
    , m_maxBytes(maxBytes)
    , m_keep(keep) {
    std::error_code error;
    const auto size = std::filesystem::file_size(m_file, error);
    m_size = error ? 0 : size;
    m_out.open(m_file, std::ios::binary | std::ios::app);
}

void RotatingLog::write(const std::string& line) {
    const std::string text = localStamp() + line + kLineEnd;
    std::lock_guard lock(m_mutex);
    if (m_size > 0 && m_size + text.size() > m_maxBytes)
        rotate();
    m_out << text;
    m_out.flush();
    m_size += text.size();
}

void RotatingLog::rotate() {
    m_out.close();
    std::error_code error;
    std::filesystem::remove(numbered(m_file, m_keep), error);
    for (int n = m_keep - 1; n >= 1; --n)
        std::filesystem::rename(numbered(m_file, n), numbered(m_file, n + 1), error);
    if (m_keep > 0)
        std::filesystem::rename(m_file, numbered(m_file, 1), error);
    else
        std::filesystem::remove(m_file, error);
    m_out.open(m_file, std::ios::binary | std::ios::trunc);
    m_size = 0;
}

} // namespace tallyra::app
