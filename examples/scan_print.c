/* scan_print: connects to a sensor, takes one scan and prints every value
 * with its angle. Usage: scan_print [--quiet] DEVICE
 * The library reports its progress on the standard output; with --quiet it
 * says nothing at all, so the standard output carries the scan alone. */
#include <scip.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    int quiet = argc == 3 && strcmp(argv[1], "--quiet") == 0;
    if (argc != 2 && !quiet) {
        fprintf(stderr, "usage: %s [--quiet] DEVICE\n", argv[0]);
        return 2;
    }
    const char *device = argv[argc - 1];
    if (quiet) scipSetConsoleStreams(NULL, NULL);
    tPort *port = scipConnect2(device); /* SCIP 1.1 or 2.0, any of the three rates */
    if (port == NULL) {
        fprintf(stderr, "no sensor on %s\n", device);
        return 1;
    }
    const int first = 44, last = 725, group = 1;
    int count = 0;
    int *ranges;
    if (port->version == 1) {
        /* A SCIP 1.1 sensor has its laser on from the start. */
        ranges = scip1GetScan(port, first, last, group, &count);
    } else if (scip2StartStoringScan(port) == 0) {
        ranges = scip2GetScan(port, first, last, group, ENC_3CHAR, &count);
        scip2StopStoringScan(port);
    } else {
        ranges = NULL;
    }
    if (ranges == NULL) {
        fprintf(stderr, "the scan failed\n");
        closePort(port);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        int step = id2step(first, group, i);
        printf("step %4d  %9.5f rad  %5d mm\n", step, step2rad(step), ranges[i]);
    }
    if (port->version == 1)
        scip1FreeScan(ranges);
    else
        free(ranges);
    closePort(port);
    return 0;
}
