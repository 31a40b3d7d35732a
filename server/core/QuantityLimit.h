#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace tallyra::events {

// The largest quantity one entry of a count or one stock movement may carry. A barcode read
// into the quantity field (13 or 14 digits) is far above any shop's real quantity, and a sum of
// such entries would not even fit in the stock's column; refused at once, it never gets in.
class QuantityLimit final {
public:
    static constexpr double kDefault = 100000;

    void set(double limit) { m_limit.store(limit); }
    double value() const { return m_limit.load(); }
    // Raises OperationError (InvalidInput) naming the value as it was sent, when its size is above
    // the limit (or it is not a finite number).
    void check(double quantity, std::string_view asSent) const;

private:
    std::atomic<double> m_limit{kDefault};
};

// A number as a Brazilian reads it: thousands grouped by dots, a decimal comma, no trailing
// zeros (100.000; 2,5).
std::string brazilianNumber(double value);

} // namespace tallyra::events
