/* Segment functions shared by the keepers and their clients.
 *
 * A segment is an array of 32-bit words: word 0 holds the segment's
 * identifier (written by the keeper), word 1 is the quit word (255 ends the
 * keeper), the rest belong to the clients. */
#ifndef RANGEFINDER_SHM_H
#define RANGEFINDER_SHM_H

#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The quit value a client writes into word 1 to end the keeper. */
#define SHM_QUIT_VALUE 255

/* For keepers: gets (creating it if absent, permission bits 666) the segment
 * of `key` with `size` bytes, attaches it read-write and clears its first
 * `size` bytes. Stores the system's answer in *id (also when negative) and
 * the address in *addr. Returns the identifier, or -1 with a line on the
 * standard output (or a perror line when the attach fails); *addr is then
 * left as it was. */
int shm_initialize(key_t key, int size, int *id, int32_t **addr);

/* For clients: looks up the existing segment of `key` (permission bits 444,
 * at least `size` bytes) and attaches it read-write without changing it.
 * Same results as shm_initialize. */
int shm_access(key_t key, int size, int *id, int32_t **addr);

/* Removes the segment whose identifier is in word 0 at `addr`. Does not
 * detach; the removal's outcome is not examined. Returns 0. */
int erase_shm(int32_t *addr);

#ifdef __cplusplus
}
#endif

#endif
