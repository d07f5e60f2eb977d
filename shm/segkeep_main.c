/* A segment keeper: keeps one shared-memory segment in existence until a
 * client writes the quit value into its word 1. The key path and the size
 * come from the build, one program per pair. */
#include "shm.h"

#include <stdio.h>
#include <sys/ipc.h>
#include <unistd.h>

#ifndef SEGKEEP_KEY_PATH
#error "SEGKEEP_KEY_PATH must name the keeper's program file"
#endif
#ifndef SEGKEEP_SIZE
#error "SEGKEEP_SIZE must give the segment size in bytes"
#endif

enum { SEGKEEP_PROJECT_ID = 114 }; /* the character 'r' */

int main(void)
{
    /* The key path is relative: the keeper finds its own program file in
     * the working directory it was started in. */
    key_t key = ftok(SEGKEEP_KEY_PATH, SEGKEEP_PROJECT_ID);
    if (key == (key_t)-1) {
        perror("ftok()");
        return 1;
    }

    int id;
    int32_t *segment;
    if (shm_initialize(key, SEGKEEP_SIZE, &id, &segment) == -1)
        return 1; /* no segment to write to; the message is out already */

    /* Clients write the quit word behind our back: read it from the segment
     * at every check. */
    volatile int32_t *words = segment;
    words[0] = id;
    while (words[1] != SHM_QUIT_VALUE)
        sleep(1);

    return erase_shm(segment);
}
