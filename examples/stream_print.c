/* stream_print: connects to a sensor and streams scans until Ctrl-C, one
 * line per scan: its sequence number, the sensor's time stamp, when the
 * sensor took it on the host's clock, and the range straight ahead.
 * Usage: stream_print DEVICE [SCANS]   (SCANS: stop after that many) */
#include <scip.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

static volatile sig_atomic_t stopRequested = 0;

static void requestStop(int signal) {
    (void)signal;
    stopRequested = 1;
}

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: %s DEVICE [SCANS]\n", argv[0]);
        return 2;
    }
    long wanted = argc == 3 ? strtol(argv[2], NULL, 10) : 0;
    scipSetConsoleStreams(NULL, NULL); /* connecting quietly (its probes fail on the way) */
    tPort *port = scipConnect2(argv[1]);
    if (port == NULL) {
        fprintf(stderr, "no sensor on %s\n", argv[1]);
        return 1;
    }
    scipSetConsoleStreams(NULL, stderr); /* then the library's failures on stderr */
    /* Ctrl-C ends the loop; the stream is then stopped, laser off. */
    struct sigaction action = {0};
    action.sa_handler = requestStop;
    sigaction(SIGINT, &action, NULL);

    const int first = 44, last = 725, group = 1;
    scipStream *stream = scipStreamStart(port, first, last, group, 0, ENC_3CHAR);
    if (stream == NULL) {
        closePort(port);
        return 1;
    }
    int status = 0;
    for (long taken = 0; !stopRequested && (wanted == 0 || taken < wanted);) {
        scipScan scan;
        int result = scipStreamRead(stream, &scan);
        if (result == SCIP_STREAM_LOST) {
            fprintf(stderr, "scan %llu lost: %s\n", (unsigned long long)scan.sequence, scipStreamLostReason(stream));
            continue;
        }
        if (result == SCIP_STREAM_ENDED) {
            fprintf(stderr, "the stream ended: %s\n", scipStreamLostReason(stream));
            status = 1;
            break;
        }
        /* The value at step 384 lies straight ahead. */
        printf("scan %llu  sensor %llu ms  taken %.6f s  ahead %d mm\n", (unsigned long long)scan.sequence,
               (unsigned long long)scan.sensorTime, scan.hostTime, scan.values[(384 - first) / group]);
        fflush(stdout);
        ++taken;
    }
    scipStreamStop(stream);
    closePort(port);
    return status;
}
