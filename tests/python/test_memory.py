"""The module releases what it takes: scan arrays, failures and reports
leave the heap as they found it."""

import ctypes
import gc

import pytest

import rangefinder

_libc = ctypes.CDLL(None)


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
                 "fordblks", "keepcost")]


def heap_in_use():
    """Bytes the C heap has handed out and not taken back."""
    mallinfo2 = _libc.mallinfo2
    mallinfo2.restype = _MallInfo2
    info = mallinfo2()
    return info.uordblks + info.hblkhd


def growth(work, rounds, warm_up=10):
    for _ in range(warm_up):  # caches and free lists fill up first
        work()
    gc.collect()
    before = heap_in_use()
    for _ in range(rounds):
        work()
    gc.collect()
    return heap_in_use() - before


pytestmark = pytest.mark.skipif(hasattr(_libc, "__asan_init"),
                                reason="the sanitizers' allocator keeps no malloc statistics")

ROUNDS = 300


def test_scans_release_their_arrays(simulated):
    _, sensor = simulated

    def work():
        scan = sensor.scan()
        scan.x, scan.y, scan.valid

    # Each scan holds 682 ints and, once read, three more arrays of them.
    # The simulator keeps the values of its last 1000 scans: those are
    # taken before counting.
    assert growth(work, ROUNDS, warm_up=1000) < ROUNDS * 682 * 4 // 4


def test_failures_and_reports_release_their_text(simulated):
    _, sensor = simulated

    def work():
        with pytest.raises(rangefinder.ArgumentError):
            sensor.scan(700, 600)

    assert growth(work, ROUNDS) < ROUNDS * 100 // 4
    assert growth(sensor.info, 20) < 20 * 500 // 4
