#pragma once

#include <optional>

#include <QString>

namespace tallyra::collector {

// Takes a scanned code only once the same code has been read in two consecutive frames, so a
// code half-seen on a neighbouring label, or misread once, is not taken.
class TStableRead final {
public:
    // The outcome of one frame: the code read, or empty when none was. Answers the code once
    // this frame and the one before it read the same code.
    std::optional<QString> feed(const QString& code);
    // Forgets the frames seen so far.
    void reset() { m_last.clear(); }

private:
    QString m_last;
};

} // namespace tallyra::collector
