#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallyra::json {

// A JSON object of a plain reply written field by field: {"NAME": value, ...}. Texts travel as
// UTF-8, with only what JSON requires escaped.
class JsonObject final {
public:
    JsonObject& text(const char* name, const std::string& value);
    JsonObject& number(const char* name, double value);
    JsonObject& integer(const char* name, std::int64_t value);
    JsonObject& boolean(const char* name, bool value);
    // A value already written as JSON (an array, an object).
    JsonObject& raw(const char* name, const std::string& json);
    std::string str() const { return "{" + m_out + "}"; }

private:
    void key(const char* name);
    std::string m_out;
};

// [a, b, ...] of values already written as JSON.
std::string jsonArray(const std::vector<std::string>& values);

} // namespace tallyra::json
