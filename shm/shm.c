#include "shm.h"

#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>

/* Attaches the segment read-write at an address the system chooses;
 * NULL (after a perror line) when the system refuses. */
static int32_t *attach_segment(int id) {
    void *addr = shmat(id, NULL, 0);
    if (addr == (void *)-1) {
        perror("shmat()");
        return NULL;
    }
    return (int32_t *)addr;
}

int shm_initialize(key_t key, int size, int *id, int32_t **addr) {
    *id = shmget(key, (size_t)size, IPC_CREAT | 0666);
    if (*id < 0) {
        puts("[shm_initialize]: Can't Access to the Shared Memory !! ");
        return -1;
    }
    int32_t *segment = attach_segment(*id);
    if (segment == NULL) return -1;
    /* A segment left by an earlier keeper is taken over: its old quit word
     * must not end this one. */
    memset(segment, 0, (size_t)size);
    *addr = segment;
    return *id;
}

int shm_access(key_t key, int size, int *id, int32_t **addr) {
    /* 0444 only asks for read permission on the look-up; the attach below is
     * read-write, which is what clients need to write the quit word. */
    *id = shmget(key, (size_t)size, 0444);
    if (*id < 0) {
        puts("Can't Access to the Shared Memory !! ");
        return -1;
    }
    int32_t *segment = attach_segment(*id);
    if (segment == NULL) return -1;
    *addr = segment;
    return *id;
}

int erase_shm(int32_t *addr) {
    shmctl(addr[0], IPC_RMID, NULL);
    return 0;
}
