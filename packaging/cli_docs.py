#!/usr/bin/env python3
"""The manual page rangefinder(1) and the bash and zsh completions, made
from the program's own help: `rangefinder --help` lists the commands,
`rangefinder COMMAND --help` gives each one's usage and options. What the
help does not say (exit statuses, environment, files) is written here once.

Usage: cli_docs.py PROGRAM MAN_PAGE BASH_COMPLETION ZSH_COMPLETION
"""
import re
import subprocess
import sys


def run(program, *args):
    return subprocess.run([program, *args], check=True, capture_output=True, text=True).stdout


def commands_of(overview):
    """(name, summary) of every command the overview lists."""
    found, inside = [], False
    for line in overview.splitlines():
        if line.strip() == "commands:":
            inside = True
        elif inside and not line.strip():
            break
        elif inside:
            name, summary = line.split(None, 1)
            found.append((name, summary.strip()))
    return found


def options_of(help_text):
    """Every option a command's help lists, in order: the lines indented by
    two spaces that start with a dash name one or more options."""
    options = []
    for line in help_text.splitlines():
        if not re.match(r"^  -", line):
            continue
        head = re.split(r"\s{2,}", line.strip(), maxsplit=1)[0]
        for option in re.findall(r"(?:^|[\s,])(--?[A-Za-z][\w-]*)", head):
            if option not in options:
                options.append(option)
    return options


def option_values(help_text):
    """Values an option takes, where the usage lists them: --chars 2|3."""
    usage = help_text.split("\n\n", 1)[0]
    values = {}
    for option, choices in re.findall(r"\[(--[\w-]+) ([\w.]+(?:\|[\w.]+)+)\]", usage):
        values[option] = choices.split("|")
    for option, choices in re.findall(r"(--[\w-]+) (\w+(?:\|\w+)+)", help_text):
        values.setdefault(option, choices.split("|"))
    return values


# Options whose argument is a file name.
FILE_OPTIONS = {"--output", "--svg", "--replay"}


def roff(text):
    """Text for a roff fill-off block: backslashes escaped, no line read as
    a request."""
    lines = []
    for line in text.rstrip("\n").split("\n"):
        line = line.replace("\\", "\\e").replace("-", "\\-")
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return "\n".join(lines)


def manual_page(program, overview, version, commands, helps):
    usage = overview.split("\n\n")[0]
    description = overview.split("\n\n")[1]
    has = lambda word: any(word in h for h in helps.values())
    out = [
        '.TH RANGEFINDER 1 "" "rangefinder %s" "User Commands"' % version,
        ".SH NAME",
        "rangefinder \\- drive a scanning laser range finder on a serial line",
        ".SH SYNOPSIS",
        ".nf",
        roff("\n".join(line.strip() for line in usage.replace("usage: ", "").splitlines())),
        ".fi",
        ".SH DESCRIPTION",
        roff(" ".join(description.split())),
        ".PP",
        "Data go to the standard output; progress, notes and the sensor's messages go to",
        "the standard error stream.",
        ".SH COMMANDS",
    ]
    for name, summary in commands:
        out += [".SS %s" % name, roff(summary) + ".", ".PP", ".nf", roff(helps[name]), ".fi"]
    out += [
        ".SH EXIT STATUS",
        ".TP", "0", "success",
        ".TP", "1", "the device, the line or the sensor failed, or the data could not be written",
        ".TP", "2", "a usage error: the command line asks for something the program cannot do",
        ".TP", "129, 130, 143",
        "a run of scans ended by SIGHUP, SIGINT or SIGTERM, after turning the laser off and",
        "writing everything that arrived",
        ".SH ENVIRONMENT",
        ".TP", "XDG_CACHE_HOME, HOME",
        "where the program remembers the bit rate and protocol that last worked for each",
        "device: $XDG_CACHE_HOME/rangefinder/, else $HOME/.cache/rangefinder/; without",
        "either, nothing is remembered",
    ]
    if has("ORBInitRef"):
        out += [".TP", "ORBInitRef, OMNIORB_CONFIG",
                "for publish and subscribe: where the naming service runs, and the ORB's",
                "configuration file (else /etc/omniORB.cfg)"]
    if has("ROS_DOMAIN_ID"):
        out += [".TP", "ROS_DOMAIN_ID", "for \\-\\-via dds: the DDS domain when \\-\\-domain is not given"]
    out += [
        ".SH FILES",
        ".TP", "/usr/lib/udev/rules.d/99-rangefinder.rules",
        "gives serial and USB serial devices (ttyACM*, ttyUSB*) to the group dialout;",
        "a member of that group drives a sensor without root",
        ".TP", "$XDG_CACHE_HOME/rangefinder/",
        "one file a device: the bit rate and protocol that last worked",
        ".SH EXAMPLES",
        ".nf",
        "rangefinder info /dev/ttyACM0",
        "rangefinder scan /dev/ttyACM0 \\-\\-count 10 \\-\\-format csv",
        "rangefinder scan /dev/ttyACM0 \\-\\-count 0 \\-\\-format mcap \\-\\-output hall.mcap",
        "rangefinder scan \\-\\-replay hall.mcap \\-\\-count 5",
        ".fi",
        ".SH SEE ALSO",
        ".BR segkeep (1),",
        ".BR rangefinder (3)",
    ]
    return "\n".join(out) + "\n"


def bash_completion(commands, helps):
    names = " ".join(name for name, _ in commands)
    cases, value_cases = [], []
    for name, _ in commands:
        options = " ".join(options_of(helps[name]) + ["--help"])
        cases.append("        %s) options=\"%s\" ;;" % (name, options))
        for option, choices in sorted(option_values(helps[name]).items()):
            value_cases.append("        %s:%s) COMPREPLY=($(compgen -W \"%s\" -- \"$cur\")); return ;;"
                               % (name, option, " ".join(choices)))
    return """# bash completion for rangefinder, made from the program's own help.
_rangefinder() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} options
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "%s --help --version" -- "$cur"))
        return
    fi
    case $prev in
        %s) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    case ${COMP_WORDS[1]}:$prev in
%s
    esac
    case ${COMP_WORDS[1]} in
%s
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        # A DEVICE such as /dev/ttyACM0, or a file.
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _rangefinder rangefinder
""" % (names, "|".join(sorted(FILE_OPTIONS)), "\n".join(value_cases), "\n".join(cases))


def zsh_completion(commands, helps):
    described = "\n".join("    '%s:%s'" % (name, summary.replace("'", "'\\''")) for name, summary in commands)
    cases = "\n".join("    %s) flags=(%s) ;;" % (name, " ".join(options_of(helps[name]) + ["--help"]))
                      for name, _ in commands)
    return """#compdef rangefinder
# zsh completion for rangefinder, made from the program's own help.
local -a subcommands flags
# Not "commands" or "options": zsh keeps its own parameters of those names.
subcommands=(
%s
)
if (( CURRENT == 2 )); then
    _describe command subcommands
    return
fi
case $words[2] in
%s
    *) return 1 ;;
esac
if [[ $PREFIX == -* ]]; then
    compadd -a flags
else
    _files
fi
""" % (described, cases)


def main():
    program, man_path, bash_path, zsh_path = sys.argv[1:5]
    overview = run(program, "--help")
    version = run(program, "--version").split()[-1]
    commands = commands_of(overview)
    helps = {name: run(program, name, "--help") for name, _ in commands}
    for path, text in ((man_path, manual_page(program, overview, version, commands, helps)),
                       (bash_path, bash_completion(commands, helps)),
                       (zsh_path, zsh_completion(commands, helps))):
        with open(path, "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
