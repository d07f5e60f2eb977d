// A small JSON reader, enough for the tool's own scan recordings.
#ifndef RANGEFINDER_ACQUIRE_JSON_H
#define RANGEFINDER_ACQUIRE_JSON_H

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace json {

struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Value {
    enum Kind {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Value> array;
    std::map<std::string, Value> object;

    // The member `name` of an object; ParseError if this is no object or it has none.
    const Value &at(const std::string &name) const;
};

// Parses one JSON text (surrounding white space allowed); ParseError with
// the offset of the first fault otherwise.
Value parse(const std::string &text);

}  // namespace json

#endif
