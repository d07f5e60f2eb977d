// A folder of the caller's own under the system's temporary folder
// ($TMPDIR, else /tmp), removed with everything in it at the end.
#ifndef RANGEFINDER_TESTS_TEMPDIR_H
#define RANGEFINDER_TESTS_TEMPDIR_H

#include <string>

namespace testsupport {

class TempDir {
public:
    // The folder's name starts with `prefix`; std::runtime_error if it
    // cannot be made.
    explicit TempDir(const std::string &prefix = "rf-");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testsupport

#endif
