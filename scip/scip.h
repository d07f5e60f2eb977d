/*
 * rangefinder: a driver for scanning laser range finders that speak the
 * SCIP line protocol, versions 1.1 ("SCIP1") and 2.0 ("SCIP2"), over a
 * serial or USB serial line.
 *
 * The contract, in short:
 *
 *  - Handles. scipConnect(), scipConnect2() or scipConnectFast() open the
 *    device, find the sensor's bit rate (19200, 57600, 115200 bps) and
 *    protocol version, and return a tPort handle that belongs to the caller
 *    until closePort(). The library has no threads or timers of its own.
 *
 *  - Threads. Handles share nothing: each sensor may be driven from a
 *    thread of its own, all at once. One handle, and everything it handed
 *    out that is still in use (a scan being filled, a stream), serves one
 *    thread at a time; to pass it to another thread, the caller orders the
 *    two (a mutex, a join). Scan arrays once returned are plain memory. The
 *    functions without a handle (scipDecode(), id2step(), step2rad(),
 *    bitrate(), scipVersion()) may be called from any thread. The one
 *    setting of the whole process is the console's (scipSetConsole(),
 *    scipSetConsoleStreams()), which is locked: it may be changed from any
 *    thread, and its callback may run on several threads at once.
 *
 *  - Blocking. Every call runs on the caller's thread and blocks on the
 *    line. A read waits at most half a second for the next character; a
 *    read that meets such a pause yields no line, which the library treats
 *    as "the sensor sent nothing" (never as the end of the stream). Every
 *    call also has a deadline, fixed when it starts from the longest reply
 *    its command can have at the line's bit rate (twice its transfer time,
 *    a pause of just under half a second before each of its lines, and one
 *    second more), so that no reply that every read lets through is cut
 *    short, and a sensor that keeps sending cannot hold a call longer. A
 *    call that meets its deadline fails, says so in one line on standard
 *    error, and drains the line. On a terminal that honours the
 *    read time-out (a serial or USB serial line, a pseudo-terminal's slave
 *    side) a read waits in read() itself while more than a pause is left
 *    before the deadline, and the handle's reads rely on the settings that
 *    setupPort() makes: a caller that changes VMIN or VTIME on the
 *    descriptor puts them back before the next call. Every other wait uses
 *    poll() on a non-blocking descriptor, so a device that ignores the read
 *    time-out (a pseudo-terminal master) cannot block a call either. A
 *    handle the caller made waits in poll() before each read from its
 *    descriptor, blocking or not, so that its calls keep the same
 *    deadlines.
 *    A handle that openPort() made reads its line's bit rate once and
 *    again after setupPort() or a bit rate change of the library; a speed
 *    set on its descriptor by other means (tcsetattr()) is not seen by its
 *    deadlines. Any other handle's line is asked at every call.
 *
 *  - Writing to the line. The handle reads through its buffered stream
 *    and writes straight to the line: where its reads block, through a
 *    second, non-blocking descriptor of the same line that openPort()
 *    opens for the library's writes, so that no write waits for a line
 *    that stopped taking bytes; elsewhere through the non-blocking
 *    descriptor beneath the stream. A caller that sends its own bytes uses
 *    scipSendCmd(), or write() on fileno(port->stream) (looping on partial
 *    writes and, where the descriptor is non-blocking, while it gives
 *    EAGAIN, with poll() for POLLOUT). Never a stdio write to
 *    port->stream (fputs, fprintf, fwrite): while the stream holds input
 *    it has read ahead, stdio tries to seek the device back before writing,
 *    which fails on a line ("Illegal seek") and leaves the stream in error,
 *    and input it buffered would be lost. A handle that openPort() made is
 *    released with closePort() or scipCloseFast(), which also close that
 *    second descriptor; fclose() and free() of it instead leave the
 *    descriptor open.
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
 *  - Drains. A call that fails on a broken or unexpected reply drains the
 *    line (as skipReceiveBuf() describes). Where that drain met a sensor
 *    that keeps sending and sent it "QT", the handle is STATE_LASER_OFF
 *    afterwards, whatever a call's description says of its state after a
 *    failure; a SCIP1 handle's drain sends no "QT", so its state stays.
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

#include <stdint.h>
#include <stdio.h>
#include <termios.h>

/* RANGEFINDER_VERSION_MAJOR, _MINOR, _PATCH and RANGEFINDER_VERSION_STRING
 * ("MAJOR.MINOR.PATCH"): the version of this header. */
#include "scipVersion.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The shared library is built with hidden visibility: what this header
 * declares is its whole interface, and all that it exports. */
#pragma GCC visibility push(default)

/* ---- Version ------------------------------------------------------------ */

/* The version of the library linked in, "MAJOR.MINOR.PATCH" (a static
 * text). Compare it with RANGEFINDER_VERSION_STRING to tell a header from
 * another version. */
const char *scipVersion(void);

/* ---- Port handle -------------------------------------------------------- */

/* States of the sensor as the handle knows them. */
enum {
    STATE_UNKNOWN = 0,    /* fresh handle, protocol not yet probed        */
    STATE_LASER_OFF = 1,  /* laser off, no scan stored                    */
    STATE_MEASURING = 2,  /* continuous measurement running               */
    STATE_LASER_ON = 3,   /* laser on, scans can be taken                 */
    STATE_TIME_ADJUST = 4 /* sensor in time-adjust mode                   */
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
 * half-second read time-out and empties the line. The handle holds an
 * exclusive advisory lock on the device (flock()) until it is closed: a
 * device that another handle holds, in this process or another, gives null
 * at once, with errno EBUSY and nothing printed, and its line is left
 * untouched; scipLockHolder() tells who holds it. On a terminal that
 * honours the time-out (a serial line, a pseudo-terminal's slave side) the
 * stream's descriptor stays blocking, for reads that wait in read(), and a
 * second, non-blocking descriptor takes the library's writes; on any other
 * device the stream's descriptor is made non-blocking. Null on failure. */
tPort *openPort(const char *device, int bitrate);
/* Empties the line, closes the stream and releases the handle: 0, or 1 for
 * no handle. */
int closePort(tPort *port);
/* The process ID of the program whose handle holds the device's lock, from
 * /proc/locks; 0 when none does or it cannot be known (another PID
 * namespace, no /proc). */
long scipLockHolder(const char *device);
/* Closes the stream and releases the handle without emptying the line
 * (closePort() spends 0.6 s on that): for a handle whose last reply was
 * read to its end. Sends nothing, prints nothing. What a line still holds
 * is dropped by the next connection. 0, or 1 for no handle. */
int scipCloseFast(tPort *port);
/* Raw mode, no hardware flow control, VMIN 0 / VTIME 5, at a bit rate:
 * 0 done, 1 failed. */
int setupPort(int fd, int bitrate);
/* Terminal speed code (B9600 ... B500000) of a bit rate, 0 if unknown. */
speed_t bitrate(int bitrate);
/* Output speed code the line is set to; 0 if its settings can't be read. */
speed_t getBitrate(int fd);
/* The bit rate the handle's line is set to, in bits per second (one of
 * bitrate()'s eight), as getBitrate() reads it; 0 for a line at none of
 * them or without settings (not a terminal). */
int scipLineBitrate(const tPort *port);
/* Writes a line feed, waits 100 ms and drains the line. */
void flushSensorBuf(FILE *stream);
/* Discards the system's queues, then reads and shows lines until half a
 * second of silence. A sensor that keeps sending (measurement blocks, or
 * talk for longer than any finite reply takes at the line's bit rate) is
 * drained once more; each drain is bounded, so this returns on any line.
 * Given only a stream, the drain does not know the protocol: it sends "QT"
 * before the second drain only when the line shows SCIP2 measurement
 * blocks. The library's calls drain with their handle: a SCIP2 handle's
 * sensor is sent "QT" whenever it keeps sending, a SCIP1 handle's never
 * (SCIP1 has no such command), a version-0 handle's as with a stream
 * alone; a handle whose sensor was sent "QT" is STATE_LASER_OFF
 * afterwards. The drain says what it does in one failure line each: */
#define SCIP_DRAIN_BLOCKS_LINE \
    "skipReceiveBuf: the sensor is streaming measurement blocks; asking it to stop measuring\n"
/* (%.1f: the first drain's bound in seconds) */
#define SCIP_DRAIN_TIMED_OUT_LINE \
    "skipReceiveBuf: the sensor did not fall silent within %.1f s; asking it to stop measuring\n"
#define SCIP_DRAIN_AGAIN_LINE "skipReceiveBuf: the sensor keeps sending; draining once more without a stop\n"
/* (%.1f: the second drain's bound in seconds) */
#define SCIP_DRAIN_GIVE_UP_LINE "skipReceiveBuf: the sensor did not fall silent within %.1f s; giving up\n"
void skipReceiveBuf(FILE *stream);

/* ---- Failures ----------------------------------------------------------- */

/* What made a call fail, for a program to act on without reading console
 * text. The kinds, each with the failure lines that mean it: */
enum {
    SCIP_FAILURE_NONE = 0,        /* no failure recorded (the call succeeded, or
                                     failed without a reason of these) */
    SCIP_FAILURE_NO_REPLY = 1,    /* nothing answered the command: "NO ECHO BACK",
                                     a stream's stop unanswered */
    SCIP_FAILURE_LINE_LOST = 2,   /* a later line of the reply did not come ("NO STATUS",
                                     "NO TIME-STAMP", a data or end line: no line printed),
                                     or the command could not be written */
    SCIP_FAILURE_BAD_ECHO = 3,    /* "INVALID ECHO BACK": the echo differed from the command */
    SCIP_FAILURE_BAD_STATUS = 4,  /* "STATUS CHECK FAILED": a failure status; its number in
                                     .status where it carries one */
    SCIP_FAILURE_BAD_CHECK = 5,   /* "INVALID CHECK CHARACTER" */
    SCIP_FAILURE_BAD_REPLY = 6,   /* another line where one was due ("This response is not
                                     the end code", "INVALID TIME-STAMP"), or a data block
                                     of the wrong size (no line printed) */
    SCIP_FAILURE_DEADLINE = 7,    /* "NO COMPLETE REPLY": the reply outlasted its deadline */
    SCIP_FAILURE_REFUSED = 8,     /* refused before anything was sent: an argument out of
                                     range, a command of the other protocol, the laser off,
                                     a bit rate the host does not know, a bad hint */
    SCIP_FAILURE_DEVICE_BUSY = 9, /* the device is held by another handle (errno EBUSY) */
    SCIP_FAILURE_DEVICE = 10,     /* the device could not be opened, or its line not set */
    SCIP_FAILURE_NO_SENSOR = 11,  /* connecting: no rate and protocol answered */
    SCIP_FAILURE_ENDLESS = 12     /* the line never fell silent, not even when drained */
};

typedef struct {
    int kind;        /* SCIP_FAILURE_... */
    int status;      /* SCIP_FAILURE_BAD_STATUS: the status as scipSendCmd() returns it
                        (-2 for one without a number); otherwise 0 */
    char line[160];  /* the failure line printed for it, without its line feed (cut
                        to fit); "" where none was printed */
} scipFailure;

/* The first failure of the last call this thread made on the handle (on
 * null: of the last call that opens a handle, or takes none), as the call
 * left it: each call that takes or opens a handle starts with none. The
 * first failure is the cause; the lines after it (a drain's, say) follow
 * from it. A call that fails without a reason of these kinds leaves
 * SCIP_FAILURE_NONE. */
scipFailure scipLastFailure(const tPort *port);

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

/* Sends a command and checks the start of its reply.
 *  cmd:     the whole command line, ending in its line feed;
 *  version: the protocol the command belongs to, 1 or 2.
 * Refused unsent (-2, a failure line) when the handle speaks the other
 * version; a handle of version 0 sends either. Reads the echo, which must
 * equal cmd, and the status line, which it prints as "status = ..." (a
 * progress line). 0 for the normal status ("0" in SCIP1, "00P" in SCIP2);
 * otherwise the reply is drained and the result is -1 (no echo, wrong echo,
 * no status, write failed), -2 (a status without a number) or the
 * sensor's status as a number. What follows the status (data, the end
 * line) is left for the caller to read. The handle's state is unchanged,
 * unless the drain of a failure stopped a streaming sensor: then it is
 * STATE_LASER_OFF (see "Drains" above). */
int scipSendCmd(tPort *port, const char *cmd, int version);
/* Reads the empty line that ends a reply: 0; -1 when no line came; -2 when
 * another line came (a failure line, and the rest is drained). */
int scipReceiveResEnd(tPort *port);
/* 1 if a command of this version may be sent on the handle (its version
 * is that one, or 0: not yet known), 0 if not. Sends nothing. */
int scipProtCheck(tPort *port, int version);
/* Decodes n six-bit characters of text, most significant first (each
 * character minus 0x30). -1, with a failure line, if one is outside
 * '0' to 'o'; -1 without one, and the text not read, if n is negative. */
int scipDecode(const char *text, int n);

/* ---- Connecting --------------------------------------------------------- */

/* Connects to a sensor that answers in SCIP2. Opens the device and tries
 * 19200, 57600 and 115200 bps in turn with scipTryComm(), printing
 * "Connecting at RATE bps ..." and "Connected at RATE bps" or "Could not
 * connect at RATE bps" for each; a rate where the line does not fall
 * silent (noise, or a sensor measuring at another rate; "QT" is sent only
 * where SCIP2 measurement blocks show) adds a failure line that says so. Returns the handle (version 2,
 * STATE_LASER_OFF, the line at the rate that answered), or null when the
 * device does not open (errno EBUSY: another handle holds it, as with
 * openPort()) or no rate answers (the device is closed again). */
tPort *scipConnect(const char *device);
/* As scipConnect(), with scipTryComm2() at each rate, so a SCIP1 sensor
 * connects too (version 1, STATE_LASER_ON: a SCIP1 sensor's laser is on
 * from power-up). */
tPort *scipConnect2(const char *device);
/* Probes for SCIP2 on an open handle at its current rate: empties the line,
 * sends "VV" and reads its reply to the end. 2, with the handle set to
 * version 2 and STATE_LASER_OFF; -1 (the line emptied again, the handle's
 * version unchanged, and its state too unless a drain on the way stopped a
 * streaming sensor: then STATE_LASER_OFF) when the sensor does not answer
 * in SCIP2. */
int scipTryComm(tPort *port);
/* Probes for SCIP1 ("V"), then, when that fails, for SCIP2 as
 * scipTryComm(). 1, with the handle set to version 1 and STATE_LASER_ON;
 * 2 as scipTryComm(); or -1. A handle already of version 2 refuses the
 * SCIP1 probe unsent (a failure line) and goes on to SCIP2. */
int scipTryComm2(tPort *port);
/* Connects quickly where the bit rate (bits per second) or the protocol
 * version (1 or 2) is likely known; 0 for either means unknown. A version
 * request is tried with waits of a tenth of a second at the given rate and
 * then at 19200, 57600 and 115200 bps, at each rate in the given version
 * and then the other (SCIP2 first when none is given), printing "Quick
 * probe in SCIPn at RATE bps ..." for each and "Connected at RATE bps in
 * SCIPn" for the one that answers. A line that carries measurement blocks
 * instead of a clean reply (a sensor left measuring) is sent "QT" at that
 * rate, with the line "Measurement blocks on the line; sending QT at RATE
 * bps", and probed again in SCIP2. When none answers (a sensor slow to
 * answer, say) it connects as scipConnect2() does, with its console text.
 * Returns
 * the handle (version and state as scipConnect2() leaves them, the line at
 * the rate that answered), or null when the device does not open (errno
 * EBUSY: another handle holds it, as with openPort()), nothing
 * answers, or the rate or version is not one it knows (a failure line). */
tPort *scipConnectFast(const char *device, int bitrate, int version);

/* ---- Ranges and steps --------------------------------------------------- */

/* A range value below this is one of the sensor's error codes (no echo,
 * too near, ...), not a distance; at and above it, millimetres. */
#define SCIP_RANGE_ERROR_BELOW 20

/* Step number of the value at position id of a scan that starts at step
 * first with a grouping of group steps a value (0 counts as 1). */
int id2step(int first, int group, int id);
/* Angle in radians of a step: step 384 is 0 (straight ahead), positive
 * to the left, 1024 steps a full turn. */
double step2rad(int step);

/* ---- Either protocol ---------------------------------------------------- */

/* The handle's own protocol's form of a command, for a caller that need
 * not tell the two apart. Each gives what the call it makes gives; -2, with
 * a failure line and nothing sent, on a handle whose protocol is not known
 * (version 0: connect first). */
/* Laser on (on = 1) or off (on = 0): SCIP2 "BM" or "QT"
 * (scip2StartStoringScan(), scip2StopStoringScan()), SCIP1 "L1" or "L0"
 * (scip1SwitchLaser()); -3 for another value of on, nothing sent. */
int scipSwitchLaser(tPort *port, int on);
/* scip2SetComSpeed() or scip1SetComSpeed(). */
int scipSetComSpeed(tPort *port, int bitrate);
/* The version report: scip2ShowVersion() or scip1ShowVersion(). */
int scipShowVersion(tPort *port);

/* ---- SCIP 2.0 commands -------------------------------------------------- */

/* Switches a SCIP1 sensor to SCIP2 ("SCIP2.0"): 0, with the handle set
 * to version 2 and STATE_LASER_OFF. A handle of version 2, or of version 0
 * (never probed), sends nothing and returns 0, printing "The sensor is
 * already in SCIP2 mode" and leaving the handle as it is. Otherwise the
 * exchange's result code, the handle unchanged. */
int switchToScip2(tPort *port);
/* Laser on ("BM"): 0 and STATE_LASER_ON, or the result code with the state
 * unchanged. */
int scip2StartStoringScan(tPort *port);
/* Laser off, and any measurement stopped ("QT"): 0 and STATE_LASER_OFF,
 * or the result code with the state unchanged. */
int scip2StopStoringScan(tPort *port);
/* Resets the sensor ("RS"): it turns its laser off and returns to
 * 19200 bps, and so does the host's side of the line. 0, with
 * STATE_LASER_OFF; -3 when the host's line speed could not be set (the
 * sensor has reset; the state is STATE_LASER_OFF); or the exchange's
 * result code, the handle unchanged. */
int scip2SensorReset(tPort *port);
/* Sets the motor speed ("CR"): speed 0 to 10 (the sensor's steps below its
 * normal speed) or 99 (its default). -3 for any other value, nothing
 * sent; otherwise 0 or the result code. */
int scip2SetScanSpeed(tPort *port, int speed);
/* Changes the bit rate ("SS") of the sensor, then of the host's line, and
 * empties the line. 0 on success, and also when the host's line already
 * runs at that rate (nothing sent) or the sensor answers status 3 (a
 * sensor on USB, whose line has no bit rate; nothing changed). 1, with
 * "INVALID BITRATE" and nothing sent, for a rate the host does not know
 * (not a sensor status, despite the general rule); -3 when the host's
 * line could not follow; otherwise the exchange's result code. */
int scip2SetComSpeed(tPort *port, int bitrate);

/* Takes one scan ("GD", or "GS" for ENC_2CHAR) of the steps first to last
 * (0 to 9999, last not below first; the sensor refuses steps beyond its
 * own range), group steps a value (0 to 99). Needs STATE_LASER_ON (a
 * failure line and null otherwise). Returns the values, *count of them,
 * in a heap array that the caller releases with free(); null, with
 * nothing to release, when the arguments are out of range (a failure line,
 * nothing sent), the exchange fails, or the reply is broken (drained).
 * The handle's state is unchanged, unless the drain of a failure stopped a
 * streaming sensor: then it is STATE_LASER_OFF. */
int *scip2GetScan(tPort *port, int first, int last, int group, EncType_t enc, int *count);
/* Takes `scans` scans (0 to 99) of a continuous measurement ("MD", or "MS"
 * for ENC_2CHAR) of the steps first to last, group steps a value, every
 * interval+1-th scan of the sensor (interval 0 to 9). Returns an array of
 * `scans` value arrays of *count values each, released as a whole with
 * scip2FreeScan(array, scans); null, with nothing to release, on any
 * failure. The handle is STATE_MEASURING while blocks come and returns to
 * its earlier state after the last one; a measurement that fails after it
 * started leaves STATE_MEASURING (the sensor may still be sending), or
 * STATE_LASER_OFF where the failure's drain met the sensor still sending
 * and stopped it with "QT". */
int **scip2MeasureScan(tPort *port, int first, int last, int group, int interval, int scans, EncType_t enc, int *count);
/* Releases a measurement's scans and the array: 0, or 1 for a null array. */
int scip2FreeScan(int **scan, int scans);

/* The sensor's reports, printed as progress lines as the sensor sends them:
 * its status ("II"), parameters ("PP") and version ("VV"), each after a
 * heading line, up to the empty line that ends the report. 0; the
 * exchange's result code; or -1 when the sensor fell silent before the
 * end of the report. */
int scip2ShowStatus(tPort *port);
int scip2ShowParameter(tPort *port);
int scip2ShowVersion(tPort *port);
/* Shows the host's clock and the sensor's ("TM0", "TM1", "TM2"): enters
 * the time-adjust mode, reads the host's clock and at once the sensor's
 * time stamp, leaves the mode, and prints both times (progress lines). 0, with the state as before; on a failure after
 * the mode was entered, the handle is left in STATE_TIME_ADJUST (the
 * sensor may still be in that mode; "TM2" leaves it). */
int scip2ShowTime(tPort *port);

/* ---- SCIP 1.1 commands -------------------------------------------------- */

/* Takes one scan ("G") of the steps first to last (0 to 999, last not below
 * first), group steps a value (0 to 99), two characters a value (ranges up to 4095 mm). Needs
 * STATE_LASER_ON (a failure line and null otherwise). Returns *count
 * values in an array released with scip1FreeScan(); null, with nothing to
 * release, on failure. The handle's state is unchanged, a failure's drain
 * included (it sends no "QT" on a SCIP1 handle). */
int *scip1GetScan(tPort *port, int first, int last, int group, int *count);
/* Releases a SCIP1 scan: 0, or 1 for a null scan. */
int scip1FreeScan(int *scan);
/* Laser on (on = 1, "L1") or off (on = 0, "L0"): 0, with STATE_LASER_ON or
 * STATE_LASER_OFF; -3 for another value of on, nothing sent; otherwise the
 * exchange's result code, the state unchanged. */
int scip1SwitchLaser(tPort *port, int on);
/* Changes the bit rate ("S") as scip2SetComSpeed() does, with the same
 * results (1 for a rate the host does not know). */
int scip1SetComSpeed(tPort *port, int bitrate);
/* The sensor's version report ("V"), as scip2ShowVersion(). */
int scip1ShowVersion(tPort *port);

/* ---- Streams ------------------------------------------------------------ */

/* An endless measurement, read scan by scan. In SCIP2 it is "MD"/"MS" with
 * 0 scans, which the sensor answers with blocks until "QT"; in SCIP1, which
 * has no such mode, one "G" after another behind the same calls. While a
 * stream runs, it alone reads the line: no other call may use the handle
 * until scipStreamStop(). A stream allocates everything at its start and
 * nothing per scan. */

/* One scan of a stream. The values point into the stream's own buffer and
 * stay valid until the next scipStreamRead() or scipStreamStop(). */
typedef struct {
    const int *values;        /* decoded range values (mm; below SCIP_RANGE_ERROR_BELOW
                                 are error codes) */
    int count;                /* number of values */
    int first, last, group;   /* steps and grouping the stream was started with */
    uint64_t sequence;        /* 0, 1, 2, ... one per block the stream met, lost blocks
                                 included, so a gap shows how many were lost */
    uint64_t sensorTime;      /* the sensor's time stamp in ms, unwrapped past its
                                 24-bit wrap (SCIP1 sends none: 0) */
    double arrivalMonotonic;  /* CLOCK_MONOTONIC seconds when the block's first line
                                 (echo) arrived */
    double arrivalRealtime;   /* CLOCK_REALTIME seconds, same instant */
    double hostTime;          /* estimated CLOCK_REALTIME seconds at which the sensor
                                 took the scan (SCIP1: when its reply began) */
    double hostTimeMonotonic; /* the same estimate on the monotonic clock */
} scipScan;

typedef struct scipStream scipStream; /* opaque */

/* Result codes of scipStreamRead() */
enum {
    SCIP_STREAM_SCAN = 0,  /* *scan holds the next scan */
    SCIP_STREAM_LOST = 1,  /* a broken block was skipped; scipStreamLostReason() says
                              why, *scan carries only its sequence; the stream goes on */
    SCIP_STREAM_ENDED = -1 /* the line stopped answering, the sensor reset or left
                              measurement; scipStreamLostReason() says why; only
                              scipStreamStop() remains */
};

/* Starts an endless measurement of steps first to last, grouping group (0
 * counts as 1), skipping interval scans between two sent (SCIP2; 0 to 9),
 * with enc characters a value (SCIP2; SCIP1 always sends 2). SCIP1 turns
 * the laser on first ("L1"). Null on failure (a failure line), nothing left
 * running. The handle is STATE_MEASURING while
 * the stream runs. */
scipStream *scipStreamStart(tPort *port, int first, int last, int group, int interval, EncType_t enc);
/* Waits for the next block: SCIP_STREAM_SCAN, SCIP_STREAM_LOST or
 * SCIP_STREAM_ENDED. A line silent for 0.9 s (and 0.1 s more per skipped
 * scan of the interval) ends the stream; so does a line that fails. */
int scipStreamRead(scipStream *stream, scipScan *scan);
/* Why the last block was lost or the stream ended; "" before that. */
const char *scipStreamLostReason(const scipStream *stream);
/* Sends "QT" (SCIP2) or "L0" (SCIP1), reads up to its reply (at most 5 s,
 * dropping the blocks still on their way), frees the stream; the handle is
 * STATE_LASER_OFF afterwards. Safe on a stream that ended, and on null
 * (which gives 1). 0, -1 when no reply came or the line failed, -2 for a
 * reply with a failure status (each with a failure line). */
int scipStreamStop(scipStream *stream);

/* ---- The sensor's clock ------------------------------------------------- */

/* How many times scip2SyncTime() reads the sensor's clock. */
#define SCIP_TIME_READINGS 8

/* One reading of the sensor's clock in its time-adjust mode ("TM1"): the
 * clock showed sensorTime at some instant between sentMonotonic and
 * answeredMonotonic (on a paced line, the first later by the time
 * askedBytes take to cross it, the second earlier by the time
 * answeredBytes take). */
typedef struct {
    uint32_t sensorTime;      /* ms since the sensor booted, 24 bits, as sent */
    double sentMonotonic;     /* CLOCK_MONOTONIC seconds right before "TM1" was written */
    double answeredMonotonic; /* CLOCK_MONOTONIC seconds once its whole reply had come */
    unsigned askedBytes;      /* bytes of the question, "TM1" and its line feed */
    unsigned answeredBytes;   /* bytes of that reply, its empty line included */
} scipTimeReading;

typedef struct {
    int count; /* readings taken */
    scipTimeReading readings[SCIP_TIME_READINGS];
    /* CLOCK_MONOTONIC seconds minus the sensor's seconds (its time counted
     * from the first reading's, past the 24-bit wrap), the middle of what
     * the readings allow, and half the width of that */
    double offset, offsetBound;
} scipTimeSync;

/* Reads the sensor's clock SCIP_TIME_READINGS times in its time-adjust mode
 * ("TM0", "TM1" each time, "TM2"), the readings spread over the sensor's
 * millisecond; about 12 ms a reading at 19200 bps, well under 2 ms on USB.
 * 0 with *sync filled; otherwise the exchange's result or -1 (a time stamp
 * missing or broken, or readings that contradict one another), each with
 * its failure line, sync->count telling how many readings came. "TM2" is
 * sent whatever came of the readings; the handle's state is kept when it
 * is accepted and STATE_TIME_ADJUST otherwise. Its exchanges print no
 * progress lines (no "status = 00P" for each reading); failures show as
 * failure lines. */
int scip2SyncTime(tPort *port, scipTimeSync *sync);

/* scipStreamStart() after scip2SyncTime() (SCIP2): the readings seed the
 * estimate of when each scan was taken, which is then close from the first
 * scan on. A sensor that refuses its time-adjust mode streams all the same,
 * its estimate from the blocks alone (the refusal's failure line shows). In
 * SCIP1, which has no such mode, the same as scipStreamStart(). */
scipStream *scipStreamStartSynced(tPort *port, int first, int last, int group, int interval, EncType_t enc);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif /* RANGEFINDER_SCIP_H */
