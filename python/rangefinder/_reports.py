"""The sensor's reports as dictionaries of their fields."""

from __future__ import annotations

from typing import Dict, Iterable


def fields(lines: Iterable[str], protocol: int) -> Dict[str, str]:
    """The "NAME:value" lines of a report; SCIP2 ends each with ";" and a
    check character, which is left out. Other lines (the library's headings
    and status lines) are skipped."""
    report: Dict[str, str] = {}
    for line in lines:
        name, colon, value = line.partition(":")
        if not colon or not name.isalpha() or not name.isupper():
            continue
        if protocol == 2 and len(value) >= 2 and value[-2] == ";":
            value = value[:-2]
        report[name] = value
    return report
