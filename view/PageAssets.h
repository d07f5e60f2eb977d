// The page's files (HTML, CSS, JavaScript), compiled into the program.
#ifndef RANGEFINDER_VIEW_PAGEASSETS_H
#define RANGEFINDER_VIEW_PAGEASSETS_H

#include <cstddef>

namespace view {

struct PageFile {
    const char *path;           // as requested, e.g. "/view.js"
    const unsigned char *data;  // the file's bytes
    size_t size;
};

// The file served at `path`, or null.
const PageFile *findPageFile(const char *path);

}  // namespace view

#endif
