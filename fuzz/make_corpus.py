#!/usr/bin/env python3
"""Writes the seed corpus: replies as the simulated sensor sends them, each
led by the argument bytes that the fuzz target reads first.

Run from anywhere: python3 fuzz/make_corpus.py. It rewrites the folders of
fuzz/corpus/ it writes to, and leaves the others (corpora kept by hand, such
as the MCAP reader's and the view client's) as they are.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
DATA_LINE_CHARS = 64


def encode(value, width):
    return "".join(chr(0x30 + ((value >> (6 * (width - 1 - i))) & 0x3F)) for i in range(width))


def check_char(text):
    return chr((sum(map(ord, text)) & 0x3F) + 0x30)


def checked(text):
    return text + check_char(text) + "\n"


def report_line(text):
    return text + ";" + check_char(text) + "\n"


def data_lines(values, width, check=True):
    text = "".join(encode(v, width) for v in values)
    pieces = [text[i:i + DATA_LINE_CHARS] for i in range(0, len(text), DATA_LINE_CHARS)]
    return "".join(checked(p) if check else p + "\n" for p in pieces)


def ranges(first, last, group, width, seed=0):
    g = max(group, 1)
    cap = (1 << (6 * width)) - 1
    return [min(cap, 600 + ((s * 37 + seed * 11) % 3400)) for s in range(first, last + 1, g)]


def u16(v):
    return struct.pack(">H", v)


_cleared = set()


def write(target, name, args, reply):
    folder = os.path.join(CORPUS, target)
    if target not in _cleared:
        shutil.rmtree(folder, ignore_errors=True)
        _cleared.add(target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(args + reply.encode("latin-1"))


def scip2_scan(first, last, group, width):
    name = "GS" if width == 2 else "GD"
    cmd = "%s%04d%04d%02d\n" % (name, first, last, group)
    return cmd + "00P\n" + checked(encode(1234, 4)) + data_lines(ranges(first, last, group, width), width) + "\n"


def scip2_measure(first, last, group, interval, scans, width):
    name = "MS" if width == 2 else "MD"
    head = "%s%04d%04d%02d%01d" % (name, first, last, group, interval)
    text = head + "%02d\n" % scans + "00P\n\n"
    for k in range(scans):
        left = scans - k - 1
        text += head + "%02d\n" % left + "99b\n" + checked(encode(1000 + 100 * k, 4))
        text += data_lines(ranges(first, last, group, width, seed=k), width) + "\n"
    return text


def scip2_stream_blocks(first, last, group, interval, blocks, width):
    name = "MS" if width == 2 else "MD"
    echo = "%s%04d%04d%02d%01d00\n" % (name, first, last, group, interval)
    text = ""
    for k in range(blocks):
        text += echo + "99b\n" + checked(encode(2000 + 100 * k, 4))
        text += data_lines(ranges(first, last, group, width, seed=k), width) + "\n"
    return text


def scip1_scan(first, last, group):
    cmd = "G%03d%03d%02d\n" % (first, last, group)
    return cmd + "0\n" + data_lines(ranges(first, last, group, 2), 2, check=False) + "\n"


def main():
    # Exchange: flags (handle version in flags % 3, bit 4 = echo given), command index.
    write("fuzz_exchange", "vv-ok", bytes([0, 0]), "VV\n00P\n" + report_line("PROT:SCIP 2.0") + "\n")
    write("fuzz_exchange", "bm-ok", bytes([2, 1]), "BM\n00P\n\n")
    write("fuzz_exchange", "qt-status-01", bytes([2, 2]), "QT\n01Q\n\n")
    write("fuzz_exchange", "v-scip1-ok", bytes([1, 3]), "V\n0\nPROT:SCIP 1.1\n\n")
    write("fuzz_exchange", "l1-refused-by-version", bytes([2, 4]), "")
    write("fuzz_exchange", "scip2-switch-echo-given", bytes([4, 5]), "0\n\n")
    write("fuzz_exchange", "wrong-echo", bytes([0, 0]), "VX\n00P\n\n")

    # Single SCIP2 scans: flags, first, span, group, then the reply.
    for first, span, group, width in [(0, 768, 1, 3), (44, 681, 1, 3), (0, 10, 3, 2), (100, 200, 0, 2),
                                      (384, 0, 1, 3), (0, 1023, 25, 3)]:
        last = first + span
        flags = 2 if width == 2 else 0
        args = bytes([flags]) + u16(first) + u16(span) + bytes([group])
        write("fuzz_scip2_scan", "g%c-%d-%d-%d" % ("s" if width == 2 else "d", first, last, group), args,
              scip2_scan(first, last, group, width))
    write("fuzz_scip2_scan", "echo-given", bytes([1]) + u16(0) + u16(20) + bytes([2]),
          checked(encode(5, 4)) + data_lines(ranges(0, 20, 2, 3), 3) + "\n")

    # Measurements: flags, first, span, group, interval, scans, then the stream.
    for first, span, group, interval, scans, width in [(0, 768, 1, 0, 3, 3), (44, 681, 2, 1, 2, 2),
                                                       (0, 10, 3, 0, 1, 3), (0, 100, 0, 0, 0, 3)]:
        flags = 2 if width == 2 else 0
        args = bytes([flags]) + u16(first) + u16(span) + bytes([group, interval, scans])
        write("fuzz_scip2_measure", "m%c-%d-%d-x%d" % ("s" if width == 2 else "d", first, first + span, scans),
              args, scip2_measure(first, first + span, group, interval, scans, width))

    # Streams: flags (bit 0: the start's reply given, bit 1: two characters,
    # bit 3: SCIP1), first, span, group, interval, then the blocks.
    for first, span, group, interval, blocks, width in [(0, 768, 1, 0, 3, 3), (44, 681, 2, 1, 2, 2),
                                                        (0, 10, 3, 0, 4, 3)]:
        flags = 1 | (2 if width == 2 else 0)
        args = bytes([flags]) + u16(first) + u16(span) + bytes([group, interval])
        write("fuzz_stream", "m%c-%d-%d-x%d" % ("s" if width == 2 else "d", first, first + span, blocks),
              args, scip2_stream_blocks(first, first + span, group, interval, blocks, width))
    broken = scip2_stream_blocks(0, 100, 1, 0, 3, 3).replace("99b\n", "99b\nxx\n", 1)
    write("fuzz_stream", "md-broken-first-block", bytes([1]) + u16(0) + u16(100) + bytes([1, 0]), broken)
    for first, span, group, blocks in [(0, 768, 1, 2), (100, 50, 0, 3)]:
        args = bytes([1 | 8]) + u16(first) + u16(span) + bytes([group, 0])
        write("fuzz_stream", "scip1-%d-%d-x%d" % (first, first + span, blocks), args,
              scip1_scan(first, first + span, group) * blocks)

    # SCIP1 scans: flags, first, span, group.
    for first, span, group in [(0, 768, 1), (44, 681, 1), (0, 10, 3), (100, 50, 0)]:
        args = bytes([0]) + u16(first) + u16(span) + bytes([group])
        write("fuzz_scip1_scan", "g-%d-%d-%d" % (first, first + span, group), args,
              scip1_scan(first, first + span, group))

    # Reports: flags, report index (status, parameters, version, time, SCIP1 version).
    status = "".join(report_line(t) for t in ["MODL:SIM-RF", "LASR:OFF", "SCSP:600", "MESM:Idle",
                                                "SBPS:19200", "TIME:0123", "STAT:sensor is working normally"])
    params = "".join(report_line(t) for t in ["MODL:SIM-RF", "DMIN:20", "DMAX:5600", "ARES:1024",
                                                "AMIN:44", "AMAX:725", "AFRT:384", "SCAN:600"])
    version = "".join(report_line(t) for t in ["VEND:Example Sensors", "PROD:SIM-RF simulated range finder",
                                                 "FIRM:1.0.0", "PROT:SCIP 2.0", "SERI:SIM00001"])
    write("fuzz_report", "status", bytes([0, 0]), "II\n00P\n" + status + "\n")
    write("fuzz_report", "parameters", bytes([0, 1]), "PP\n00P\n" + params + "\n")
    write("fuzz_report", "version", bytes([2, 2]), "VV\n00P\n" + version + "\n")
    write("fuzz_report", "time", bytes([0, 3]),
          "TM0\n00P\n\nTM1\n00P\n" + checked(encode(123456, 4)) + "\nTM2\n00P\n\n")
    write("fuzz_report", "time-not-in-adjust-mode", bytes([0, 3]), "TM0\n00P\n\nTM1\n01Q\n\n")
    write("fuzz_report", "scip1-version", bytes([0, 4]),
          "V\n0\nVEND:Example Sensors\nPROD:SIM-RF simulated range finder\nPROT:SCIP 1.1\n\n")
    write("fuzz_report", "long-line", bytes([0, 0]), "II\n00P\n" + "A" * 99 + "\n\n")

    # Paced senders: call index (exchange, SCIP2 scan, measurement, SCIP1
    # scan, parameters, time, drain), flags (1 the reply's fitting start,
    # 2 its tail sent for ever), tail length - 1, tail pause / 50 ms, pieces
    # as (bytes, pause / 100 ms) ended by a 0, then the rest of the reply.
    def paced(call, flags, tail, tail_pause, pieces=()):
        head = bytes([call, flags, tail, tail_pause])
        for size, pause in pieces:
            head += bytes([size, pause])
        return head + bytes([0])
    write("fuzz_hang", "scan-data-lines-without-end", paced(1, 3, 64, 0),
          data_lines(ranges(0, 20, 1, 3), 3).split("\n")[0] + "\n")
    write("fuzz_hang", "report-line-a-byte-every-400ms", paced(4, 3, 0, 8), "DMAX:5600;")
    write("fuzz_hang", "drain-of-endless-noise", paced(6, 2, 5, 1), "noise\n")
    write("fuzz_hang", "measurement-with-pauses", paced(2, 0, 0, 0, [(20, 3), (30, 6), (40, 2)]),
          scip2_measure(0, 99, 1, 0, 2, 2))
    write("fuzz_hang", "time-in-pieces", paced(5, 0, 0, 0, [(5, 4), (9, 1), (3, 4)]),
          "TM0\n00P\n\nTM1\n00P\n" + checked(encode(123456, 4)) + "\nTM2\n00P\n\n")

    # Decoding: count byte (n = byte % 7 - 1), then the text.
    for name, n, text in [("cb", 3, "CB"), ("1dh", 4, "1Dh"), ("oooo", 5, "oooo"), ("zero", 1, "xyz"),
                          ("short", 4, "0"), ("out-of-range", 3, "0p"), ("five", 6, "ooooo")]:
        write("fuzz_decode", name, bytes([n]), text)


if __name__ == "__main__":
    main()
