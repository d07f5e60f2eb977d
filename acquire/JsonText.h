// Writing JSON texts: objects built member by member (Json.h reads them).
#ifndef RANGEFINDER_ACQUIRE_JSONTEXT_H
#define RANGEFINDER_ACQUIRE_JSONTEXT_H

#include <string>

namespace json {

// A JSON string literal, quotes included, for any bytes: control
// characters and invalid UTF-8 come out escaped (the latter as U+FFFD).
std::string jsonString(const std::string &text);

class JsonObject {
public:
    JsonObject &text(const std::string &name, const std::string &value);
    JsonObject &number(const std::string &name, double value);  // integers up to 2^53 exactly
    JsonObject &flag(const std::string &name, bool value);
    // A member whose value is already JSON text.
    JsonObject &raw(const std::string &name, const std::string &json);
    std::string json() const { return body_ + "}"; }

private:
    void name(const std::string &name);
    std::string body_ = "{";
};

}  // namespace json

#endif
