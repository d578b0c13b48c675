// JSON as our tools write it: built with nlohmann-json (valid by construction, NaN and infinity
// written as null), laid out one top-level field per line with nested values on that line, so
// that a summary reads well and a line-oriented check (grep '"fault": {') finds a whole field.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace cli {

inline std::string jsonOneLine(const nlohmann::ordered_json &v) {
    std::string out;
    if (v.is_object()) {
        out = "{";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            out += (first ? "" : ", ") + nlohmann::ordered_json(it.key()).dump() + ": " + jsonOneLine(it.value());
            first = false;
        }
        return out + "}";
    }
    if (v.is_array()) {
        out = "[";
        for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + jsonOneLine(v[i]);
        return out + "]";
    }
    return v.dump(); // a non-finite number dumps as null
}

// {\n  "key": value,\n ...}\n
inline std::string jsonLines(const nlohmann::ordered_json &object) {
    std::string out = "{\n";
    bool first = true;
    for (auto it = object.begin(); it != object.end(); ++it) {
        out += (first ? "  " : ",\n  ") + nlohmann::ordered_json(it.key()).dump() + ": " + jsonOneLine(it.value());
        first = false;
    }
    return out + "\n}\n";
}

} // namespace cli
