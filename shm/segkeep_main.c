/* A segment keeper: keeps one shared-memory segment in existence until a
 * client writes the quit value into its word 1. The key path and the size
 * come from the build, one program per pair. */
#include "shm.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#ifndef SEGKEEP_KEY_PATH
#error "SEGKEEP_KEY_PATH must name the keeper's program file"
#endif
#ifndef SEGKEEP_SIZE
#error "SEGKEEP_SIZE must give the segment size in bytes"
#endif

enum {
    SEGKEEP_PROJECT_ID = 114
}; /* the character 'r' */

/* One keeper per key file at a time: an exclusive flock on the file the key
 * is made from, held for the keeper's whole life. The kernel drops it when
 * the keeper ends, however it ends, so a segment left by a killed keeper is
 * still taken over. Returns 0 with the lock held (the descriptor stays open
 * until exit), -1 after one line on the standard error stream. */
static int claim_key_file(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "%s: cannot open %s to guard its key: %s\n", SEGKEEP_KEY_PATH, path, strerror(errno));
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            fprintf(stderr, "%s: another keeper already keeps the segment of this key; not starting\n",
                    SEGKEEP_KEY_PATH);
        else
            fprintf(stderr, "%s: cannot lock %s: %s\n", SEGKEEP_KEY_PATH, path, strerror(errno));
        close(fd);
        return -1;
    }
    return 0;
}

int main(void) {
    /* The key path is relative: the keeper finds its own program file in
     * the working directory it was started in. */
    key_t key = ftok(SEGKEEP_KEY_PATH, SEGKEEP_PROJECT_ID);
    if (key == (key_t)-1) {
        perror("ftok()");
        return 1;
    }
    /* Before the segment is looked at: a refused keeper changes nothing. */
    if (claim_key_file(SEGKEEP_KEY_PATH) != 0) return 1;

    int id;
    int32_t *segment;
    if (shm_initialize(key, SEGKEEP_SIZE, &id, &segment) == -1)
        return 1; /* no segment to write to; the message is out already */

    /* Clients write the quit word behind our back: read it from the segment
     * at every check. */
    volatile int32_t *words = segment;
    words[0] = id;
    while (words[1] != SHM_QUIT_VALUE) sleep(1);

    /* Word 0 is writable by anyone: remove the segment by the identifier
     * the system gave us, never by what the segment says. */
    shmctl(id, IPC_RMID, NULL);
    shmdt(segment);
    return 0;
}
