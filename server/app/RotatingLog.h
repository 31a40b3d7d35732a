#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace tallyra::app {

// The service's log file, each line stamped with the local time. When a line would take the
// file past `maxBytes`, the file becomes NAME.1 (NAME.1 becomes NAME.2, and so on) and a new
// one is begun; `keep` such old files stay, the oldest dropped. Lines are written whole and at
// once, from any thread.
class RotatingLog final {
public:
    explicit RotatingLog(std::filesystem::path file, std::uintmax_t maxBytes = 1024 * 1024,
                         int keep = 4);

    void write(const std::string& line);

    const std::filesystem::path& file() const { return m_file; }

private:
    void rotate();

    std::filesystem::path m_file;
    std::uintmax_t m_maxBytes;
    int m_keep;
    std::mutex m_mutex;
    std::ofstream m_out;
    std::uintmax_t m_size = 0;
};

} // namespace tallyra::app
