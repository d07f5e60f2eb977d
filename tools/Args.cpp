/*
 * Sorts the words of a command line into options, positionals and ORB pairs in one pass of the
 * constructor, then serves them as text or as checked numbers. Both spellings of an option end up
 * under its long name in options_, so the getters need to look up that name only. Unknown options
 * and missing values are refused during the pass, while the form and range of a number are judged
 * when number() or decimal() asks for it.
 */
#include "Args.h"

#include <Errors.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstdlib>

namespace cli {

namespace {

const OptionInfo *findOption(const std::vector<OptionInfo> &known, const std::string &name) {
    for (const OptionInfo &option : known)
        if (option.name == name) return &option;
    return nullptr;
}

// An option without a letter holds 0 here, which is ruled out first so that it can't match.
const OptionInfo *findShortOption(const std::vector<OptionInfo> &known, char letter) {
    for (const OptionInfo &option : known)
        if (option.shortName != 0 && option.shortName == letter) return &option;
    return nullptr;
}

}  // namespace

Args::Args(const std::vector<std::string> &words, const std::vector<OptionInfo> &known, bool orbOptions) {
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        // Tested before the dash rules below, which would refuse these words as unknown. The
        // following word becomes the value even if it starts with a dash.
        if (orbOptions && word.size() > 4 && word.compare(0, 4, "-ORB") == 0) {
            if (i + 1 == words.size()) throw UsageError("option " + word + " needs a value");
            orbOptions_.push_back(word);
            orbOptions_.push_back(words[++i]);
            continue;
        }
        // No positional starts with a dash (devices are paths, the rest
        // words and rates), so "-q" is an option nobody knows, not an argument.
        if (word.size() < 2 || word[0] != '-') {
            positionals_.push_back(word);
            continue;
        }
        if (word.size() == 2) {
            const OptionInfo *option = findShortOption(known, word[1]);
            if (option == nullptr) throw UsageError("unknown option " + word);
            if (option->takesValue) {
                if (i + 1 == words.size()) throw UsageError("option " + word + " needs a value");
                // Keyed by the long name, so "-x" and "--name" look the same to the getters. A
                // repeated option overwrites its earlier value.
                options_[option->name] = words[++i];
            } else {
                options_[option->name] = "";
            }
            continue;
        }
        if (word[1] != '-') throw UsageError("unknown option " + word);
        std::string name = word.substr(2);
        std::string value;
        bool inlineValue = false;
        // Splits at the first equals sign: "--name=a=b" gives the value "a=b". The flag
        // inlineValue tells "--name=", an empty value, from "--name", which takes the next word.
        size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.erase(equals);
            inlineValue = true;
        }
        const OptionInfo *option = findOption(known, name);
        if (option == nullptr) throw UsageError("unknown option --" + name);
        if (option->takesValue && !inlineValue) {
            if (i + 1 == words.size()) throw UsageError("option --" + name + " needs a value");
            value = words[++i];
        } else if (!option->takesValue && inlineValue) {
            throw UsageError("option --" + name + " takes no value");
        }
        options_[name] = value;
    }
}

bool Args::has(const std::string &name) const { return options_.count(name) != 0; }

std::string Args::text(const std::string &name, const std::string &fallback) const {
    auto it = options_.find(name);
    return it == options_.end() ? fallback : it->second;
}

// The fallback is returned as given, without a range check.
int Args::number(const std::string &name, int fallback, int min, int max) const {
    auto it = options_.find(name);
    if (it == options_.end()) return fallback;
    return parseNumber("--" + name, it->second, min, max);
}

double Args::decimal(const std::string &name, double fallback, double min, double max) const {
    auto it = options_.find(name);
    if (it == options_.end()) return fallback;
    const std::string &text = it->second;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Empty text would pass as 0 without its own test, and NaN compares false with both bounds, so
    // isfinite() has to catch it.
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < min || value > max) {
        char range[64];
        snprintf(range, sizeof range, "%g to %g", min, max);
        throw UsageError("--" + name + " wants a number from " + range + ", not '" + text + "'");
    }
    return value;
}

int parseNumber(const std::string &what, const std::string &text, int min, int max) {
    const std::string range = " (" + std::to_string(min) + " to " + std::to_string(max) + ")";
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would condemn a good
    // number.
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE)
        throw UsageError(what + " wants a whole number" + range + ", not '" + text + "'");
    if (value < min || value > max) throw UsageError(what + " " + text + " is out of range" + range);
    // Lossless, since both bounds are ints and the value lies between them.
    return static_cast<int>(value);
}

}  // namespace cli
