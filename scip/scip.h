/*
 * rangefinder: a driver for scanning laser range finders that speak the
 * SCIP line protocol, versions 1.1 ("SCIP1") and 2.0 ("SCIP2"), over a
 * serial or USB serial line.
 *
 * The contract, in short:
 *
 *  - Handles. scipConnect() or scipConnect2() open the device, find the
 *    sensor's bit rate (19200, 57600, 115200 bps) and protocol version, and
 *    return a tPort handle that belongs to the caller until closePort().
 *    One handle serves one caller at a time; nothing in the library is
 *    locked, nothing is global, and there are no threads or timers.
 *
 *  - Blocking. Every call runs on the caller's thread and blocks on the
 *    line. A read waits at most half a second for the next character; a
 *    read that meets such a pause yields no line, which the library treats
 *    as "the sensor sent nothing" (never as the end of the stream).
 *
 *  - Results. Functions that return a code give 0 for success; -1 when a
 *    line did not come, could not be written or did not match; -2 when a
 *    command was refused for its version, a failure status carried no
 *    number, or another line came where the end line belonged; -3 for an
 *    argument outside the accepted values or a host line speed that could
 *    not be set; any other number is the sensor's own failure status. The
 *    port functions give 0 for success and 1 for failure. Functions that
 *    hand out memory return null on failure.
 *
 *  - Memory. A scan is a heap array of int, one decoded range value per
 *    group of steps; the value count comes back through an out-parameter.
 *    The caller owns it: free() for scip2GetScan(), scip1FreeScan() for
 *    scip1GetScan(), scip2FreeScan() for the scan array of
 *    scip2MeasureScan(). A value that could not be decoded is -1.
 *
 *  - Console. Every operation reports as it goes: progress lines and the
 *    sensor's status lines on standard output, failures found by the
 *    library on standard error, failed system calls through perror().
 *    scipSetConsole() and scipSetConsoleStreams() route that text
 *    elsewhere, or nowhere.
 *
 *  - Steps. 1024 steps make a full turn and step 384 lies straight ahead
 *    (angle 0); id2step() and step2rad() convert positions and steps.
 */
#ifndef RANGEFINDER_SCIP_H
#define RANGEFINDER_SCIP_H

#include <stdio.h>
#include <termios.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Port handle -------------------------------------------------------- */

/* States of the sensor as the handle knows them. */
enum {
    STATE_UNKNOWN = 0,     /* fresh handle, protocol not yet probed        */
    STATE_LASER_OFF = 1,   /* laser off, no scan stored                    */
    STATE_MEASURING = 2,   /* continuous measurement running               */
    STATE_LASER_ON = 3,    /* laser on, scans can be taken                 */
    STATE_TIME_ADJUST = 4  /* sensor in time-adjust mode                   */
};

typedef struct {
    FILE *stream; /* the device, one stream for reading and writing        */
    int version;  /* 0 not yet known, 1 for SCIP 1.1, 2 for SCIP 2.0        */
    int state;    /* one of the STATE_ values                               */
} tPort;

/* Characters per encoded range value in SCIP2 scans. ENC_2CHAR selects the
 * "GS"/"MS" commands; ENC_3CHAR, and every other value, "GD"/"MD". */
typedef enum {
    ENC_2CHAR = 2,
    ENC_3CHAR = 3
} EncType_t;

/* ---- Port and serial line ----------------------------------------------- */

/* Opens the device at a bit rate (bits per second) in raw mode with a
 * half-second read time-out and empties the line. Null on failure. */
tPort *openPort(const char *device, int bitrate);
/* Empties the line, closes the stream and releases the handle: 0, or 1 for
 * no handle. */
int closePort(tPort *port);
/* Raw mode, no hardware flow control, VMIN 0 / VTIME 5, at a bit rate:
 * 0 done, 1 failed. */
int setupPort(int fd, int bitrate);
/* Terminal speed code (B9600 ... B500000) of a bit rate, 0 if unknown. */
speed_t bitrate(int bitrate);
/* Output speed code the line is set to; 0 if its settings can't be read. */
speed_t getBitrate(int fd);
/* Writes a line feed, waits 100 ms and drains the line. */
void flushSensorBuf(FILE *stream);
/* Discards the system's queues, then reads and shows lines until half a
 * second of silence. */
void skipReceiveBuf(FILE *stream);

/* ---- Console ------------------------------------------------------------ */

/* Kinds of console text. Progress: how an operation goes, the sensor's
 * status lines and reports (standard output by default). Failure: what
 * failed, found by the library or by a system call (standard error). */
enum {
    SCIP_CONSOLE_PROGRESS = 0,
    SCIP_CONSOLE_FAILURE = 1
};

/* Receives one line of console text of a kind, without its line feed (an
 * empty line arrives as ""). The line is valid only during the call. */
typedef void (*scipConsoleFn)(int kind, const char *line, void *user);

/* Sends all console text to fn, line by line, with user passed back; a
 * null fn restores the default (standard output and standard error, as
 * described above). The callback runs on the thread of the library call
 * that produced the line, so with handles on several threads it is called
 * from several threads, possibly at once; it must not call the library.
 * Text of one kind that does not end in a line feed waits for its rest
 * until text of the other kind comes. The setting is one for the whole
 * process; changing it while other threads use the library takes effect
 * from their next piece of text. */
void scipSetConsole(scipConsoleFn fn, void *user);

/* Writes progress text to one stream and failure text to another; a null
 * stream drops that kind (both null: the library prints nothing). The
 * streams belong to the caller and must stay open while the setting holds.
 * Formatting of dropped progress text is skipped, so a silent console
 * costs nothing per scan. */
void scipSetConsoleStreams(FILE *progress, FILE *failure);

/* ---- Command exchange --------------------------------------------------- */

/* Sends a command line (with its line feed) of protocol version 1 or 2,
 * checks the echo and the status line. Result code as above. */
int scipSendCmd(tPort *port, const char *cmd, int version);
/* Reads the empty line that ends a reply: 0, -1 (no line) or -2. */
int scipReceiveResEnd(tPort *port);
/* 1 if a command of this version may be sent on the handle, 0 if not. */
int scipProtCheck(tPort *port, int version);
/* Decodes n six-bit characters, most significant first; -1 if one is out
 * of range. */
int scipDecode(const char *text, int n);

/* ---- Connecting --------------------------------------------------------- */

/* Connects to a sensor answering in SCIP2 only. Null on failure. */
tPort *scipConnect(const char *device);
/* Connects to a sensor answering in SCIP1 or SCIP2. Null on failure. */
tPort *scipConnect2(const char *device);
/* Probes SCIP2: 2, or -1. */
int scipTryComm(tPort *port);
/* Probes SCIP1, then SCIP2: 1, 2, or -1. */
int scipTryComm2(tPort *port);

/* ---- Steps and angles --------------------------------------------------- */

/* Step number of the value at position id of a scan. */
int id2step(int first, int group, int id);
/* Angle in radians of a step; step 384 is 0. */
double step2rad(int step);

/* ---- SCIP 2.0 commands -------------------------------------------------- */

int switchToScip2(tPort *port);
int scip2StartStoringScan(tPort *port);
int scip2StopStoringScan(tPort *port);
int scip2SensorReset(tPort *port);
int scip2SetScanSpeed(tPort *port, int speed);
int scip2SetComSpeed(tPort *port, int bitrate);

/* One scan; release with free(). */
int *scip2GetScan(tPort *port, int first, int last, int group,
                  EncType_t enc, int *count);
/* A continuous measurement of `scans` scans; release with scip2FreeScan(). */
int **scip2MeasureScan(tPort *port, int first, int last, int group,
                       int interval, int scans, EncType_t enc, int *count);
int scip2FreeScan(int **scan, int scans);

int scip2ShowStatus(tPort *port);
int scip2ShowParameter(tPort *port);
int scip2ShowVersion(tPort *port);
int scip2ShowTime(tPort *port);

/* ---- SCIP 1.1 commands -------------------------------------------------- */

/* One scan; release with scip1FreeScan(). */
int *scip1GetScan(tPort *port, int first, int last, int group, int *count);
int scip1FreeScan(int *scan);
int scip1SwitchLaser(tPort *port, int on);
int scip1SetComSpeed(tPort *port, int bitrate);
int scip1ShowVersion(tPort *port);

#ifdef __cplusplus
}
#endif

#endif /* RANGEFINDER_SCIP_H */
