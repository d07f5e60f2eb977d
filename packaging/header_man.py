#!/usr/bin/env python3
"""The manual page rangefinder(3), made from the library's header scip.h:
its opening comment (the library's contract) becomes the description, and
each of its sections, with every declaration and the comment before it,
becomes a section of the page. The header stays the one place the
interface is written down.

Usage: header_man.py SCIP_H VERSION OUTPUT
"""
import re
import sys


def escape(line):
    line = line.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + line if line.startswith((".", "'")) else line


def comment_text(block):
    """The text of a /* ... */ block, without its frame."""
    lines = []
    for line in block.split("\n"):
        line = re.sub(r"^\s*/\*+\s?", "", line)
        line = re.sub(r"\s*\*+/\s*$", "", line)
        line = re.sub(r"^\s*\* ?", "", line)
        lines.append(line)
    return "\n".join(lines).strip("\n")


def paragraphs(text):
    """Prose as roff: blank lines part paragraphs, "- " items become a list,
    lines indented further than the text stay as they are."""
    out = []
    for para in re.split(r"\n\s*\n", text):
        lines = para.split("\n")
        if lines[0].lstrip().startswith("- "):
            out.append(".IP \\(bu 2")
            out.append(escape(" ".join(l.strip() for l in lines).lstrip("- ").strip()))
        elif any(l.startswith("  ") for l in lines[1:]) and not all(l.startswith("  ") for l in lines[1:]):
            out += [".PP", ".nf"] + [escape(l) for l in lines] + [".fi"]
        else:
            out += [".PP", escape(" ".join(l.strip() for l in lines))]
    return out


def main():
    header, version, output = sys.argv[1:4]
    source = open(header).read()
    first = re.match(r"\s*/\*.*?\*/", source, re.S)
    contract = comment_text(first.group(0))
    intro, _, rules = contract.partition("The contract, in short:")
    body = source[first.end():]

    out = [
        '.TH RANGEFINDER 3 "" "rangefinder %s" "Library Functions Manual"' % version,
        ".SH NAME",
        "rangefinder \\- drive scanning laser range finders that speak SCIP 1.1 or 2.0",
        ".SH SYNOPSIS",
        ".nf",
        ".B #include <scip.h>",
        ".PP",
        "cc prog.c $(pkg\\-config \\-\\-cflags \\-\\-libs rangefinder\\-shared)   # the shared library",
        "cc prog.c $(pkg\\-config \\-\\-cflags \\-\\-libs rangefinder)          # the static one",
        ".fi",
        ".SH DESCRIPTION",
    ]
    out += paragraphs(intro.strip())
    out += [".PP", "The contract, in short:"]
    out += paragraphs(rules.strip())

    # Each declaration with the comment before it; sections from the
    # header's "---- Name ----" lines.
    comment, code = None, []

    def flush():
        nonlocal comment, code
        if code:
            out.extend([".PP", ".nf"] + [escape(line.rstrip()) for line in code] + [".fi"])
            out.extend(paragraphs(comment or ""))
        comment, code = None, []

    for match in re.finditer(r"/\*.*?\*/[ \t]*\n?|[^\n]*\n", body, re.S):
        piece = match.group(0)
        stripped = piece.strip()
        section = re.match(r"/\* -+ (.*?) -+ \*/", stripped)
        if section:
            flush()
            out.append(".SH %s" % section.group(1).upper())
        elif piece.startswith("/*"):
            flush()
            comment = comment_text(stripped)
        elif stripped.startswith("#") or stripped in ('extern "C" {', "}"):
            continue
        elif not stripped:
            flush()
        else:
            code.append(piece.rstrip("\n"))
    flush()
    out += [
        ".SH EXAMPLE",
        ".nf",
        "tPort *port = scipConnectFast(\"/dev/ttyACM0\", 0, 0);",
        "scipStream *stream = port ? scipStreamStart(port, 44, 725, 1, 0, ENC_3CHAR) : NULL;",
        "scipScan scan;",
        "for (int k = 0; stream && k < 10; ++k)",
        "    if (scipStreamRead(stream, &scan) == SCIP_STREAM_SCAN)",
        "        printf(\"%llu: %d values, the first %d mm\\en\",",
        "               (unsigned long long)scan.sequence, scan.count, scan.values[0]);",
        "scipStreamStop(stream);",
        "closePort(port);",
        ".fi",
        ".SH SEE ALSO",
        ".BR rangefinder (1)",
    ]
    with open(output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
