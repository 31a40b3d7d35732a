#include "server/json/JsonObject.h"

#include "server/json/JsonText.h"

namespace tallyra::json {

JsonObject& JsonObject::text(const char* name, const std::string& value) {
    key(name);
    m_out += '"';
    appendPlainEscaped(m_out, value);
    m_out += '"';
    return *this;
}

JsonObject& JsonObject::number(const char* name, double value) {
    key(name);
    m_out += formatNumber(value);
    return *this;
}

JsonObject& JsonObject::integer(const char* name, std::int64_t value) {
    key(name);
    m_out += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::boolean(const char* name, bool value) {
    key(name);
    m_out += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::raw(const char* name, const std::string& json) {
    key(name);
    m_out += json;
    return *this;
}

void JsonObject::key(const char* name) {
    if (!m_out.empty())
        m_out += ", ";
    m_out += '"';
    m_out += name;
    m_out += "\": ";
}

std::string jsonArray(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? ", " : "") + values[i];
    return out + "]";
}

} // namespace tallyra::json
