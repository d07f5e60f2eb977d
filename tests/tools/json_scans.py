"""Reads the file of `rangefinder scan --format json` with Python's own json
module, strictly (NaN and infinities are no JSON numbers), one object a
line, and writes each scan out as plain text for the test to compare:

    scan 0 protocol 2 sequence 0 first 44 last 725 group 2 chars 3 sensor_time_is_count True host_time_is_epoch True points 341
    44 1234
    ...

Numbers are written as Python reads them, so an integer sent as 44.0
shows as such. Exits 1, saying why, on anything that is not such a line.
"""
import json
import sys


def refuse(name):
    raise ValueError("not a JSON number: " + name)


def main(path):
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            try:
                scan = json.loads(line, parse_constant=refuse)
                points = scan["points"]
                fields = " ".join("%s %r" % (name, scan[name])
                                  for name in ("scan", "protocol", "sequence", "first", "last", "group", "chars"))
                time = scan["sensor_time_ms"]
                print("%s sensor_time_is_count %r host_time_is_epoch %r points %d"
                      % (fields, isinstance(time, int) and time >= 0, scan["host_time"] > 1e9, len(points)))
                for point in points:
                    print("%r %r" % (point["step"], point["range"]))
            except (ValueError, KeyError, TypeError) as error:
                print("line %d: %s" % (number, error), file=sys.stderr)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
