/*
 * Points descriptors 1 and 2 at temporary files while a capture runs, then puts the saved ones
 * back and reads the files into strings. Asking for either text ends the capture of both. Flushing
 * before each switch keeps buffered text on the side where it was written.
 */
#include "ConsoleCapture.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace testsupport {

namespace {

int tempFile() {
    char name[] = "/tmp/rf-console-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // The file has no name from here on but lives until its descriptor is closed, so none is left
    // behind.
    unlink(name);
    return fd;
}

std::string readAll(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    return text;
}

}  // namespace

ConsoleCapture::ConsoleCapture() {
    fflush(stdout);
    fflush(stderr);
    fileOut_ = tempFile();
    fileErr_ = tempFile();
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    dup2(fileOut_, 1);
    dup2(fileErr_, 2);
}

ConsoleCapture::~ConsoleCapture() { finish(); }

void ConsoleCapture::finish() {
    if (finished_) return;
    finished_ = true;
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    close(savedOut_);
    close(savedErr_);
    out_ = readAll(fileOut_);
    err_ = readAll(fileErr_);
    close(fileOut_);
    close(fileErr_);
}

const std::string &ConsoleCapture::out() {
    finish();
    return out_;
}

const std::string &ConsoleCapture::err() {
    finish();
    return err_;
}

}  // namespace testsupport
