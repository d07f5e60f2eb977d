/* The public header from C: it compiles as C, the handle's first fields are
 * where callers expect them, and the pure functions link and answer. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "scip.h"

int main(void) {
    int failures = 0;
    if (offsetof(tPort, stream) != 0) failures++;
    if (offsetof(tPort, version) <= offsetof(tPort, stream)) failures++;
    if (offsetof(tPort, state) <= offsetof(tPort, version)) failures++;
    if (ENC_2CHAR != 2 || ENC_3CHAR != 3) failures++;
    if (STATE_UNKNOWN != 0 || STATE_LASER_OFF != 1 || STATE_MEASURING != 2 || STATE_LASER_ON != 3 ||
        STATE_TIME_ADJUST != 4)
        failures++;
    if (scipDecode("CB", 2) != 1234) failures++;
    if (id2step(44, 3, 10) != 74) failures++;
    if (step2rad(384) != 0.0) failures++;
    if (bitrate(19200) != B19200) failures++;
    if (closePort(NULL) != 1) failures++;
    /* The macros, the run-time call and the project's version agree. */
    char composed[32];
    snprintf(composed, sizeof composed, "%d.%d.%d", RANGEFINDER_VERSION_MAJOR, RANGEFINDER_VERSION_MINOR,
             RANGEFINDER_VERSION_PATCH);
    if (strcmp(composed, RANGEFINDER_VERSION_STRING) != 0) failures++;
    if (strcmp(scipVersion(), RF_PROJECT_VERSION) != 0) failures++;
    if (strcmp(RANGEFINDER_VERSION_STRING, RF_PROJECT_VERSION) != 0) failures++;
    printf("%d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
