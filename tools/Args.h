// The arguments of one subcommand: options from a fixed table, the rest
// positional. "--name value" and "--name=value" are both accepted, and "-x"
// for an option that has a letter; any other word that starts with a dash
// is an unknown option, except the ORB's own "-ORBname value" for the
// commands that take them.
#ifndef RANGEFINDER_TOOLS_ARGS_H
#define RANGEFINDER_TOOLS_ARGS_H

#include <map>
#include <string>
#include <vector>

namespace cli {

struct OptionInfo {
    std::string name;  // without the leading "--"
    bool takesValue;
    char shortName = 0;  // the letter of its "-x" form, 0 for none
};

class Args {
public:
    // Throws UsageError for an option not in the table or one without its
    // value. With `orbOptions`, "-ORBname value" pairs are kept for the ORB.
    Args(const std::vector<std::string> &words, const std::vector<OptionInfo> &known, bool orbOptions = false);

    bool has(const std::string &name) const;
    std::string text(const std::string &name, const std::string &fallback) const;
    // The option's value as a whole number within [min, max]; UsageError otherwise.
    int number(const std::string &name, int fallback, int min, int max) const;
    // The option's value as a finite number within [min, max], fractions
    // allowed; UsageError otherwise.
    double decimal(const std::string &name, double fallback, double min, double max) const;
    const std::vector<std::string> &positionals() const { return positionals_; }
    // The ORB's options with their values, in order, for CORBA::ORB_init.
    const std::vector<std::string> &orbOptions() const { return orbOptions_; }

private:
    std::map<std::string, std::string> options_;
    std::vector<std::string> positionals_;
    std::vector<std::string> orbOptions_;
};

// A whole number within [min, max] from a text that names it; UsageError otherwise.
int parseNumber(const std::string &what, const std::string &text, int min, int max);

}  // namespace cli

#endif
