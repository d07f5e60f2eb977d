// Runs a fuzz target once on every file of the folders it is given (the
// seed corpus and the regression inputs), the way libFuzzer replays inputs,
// so that the ordinary test suite checks the same contracts on every run.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<std::string> filesIn(const std::string &dir) {
    std::vector<std::string> files;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return files;
    while (dirent *entry = readdir(d)) {
        if (entry->d_name[0] == '.') continue;
        files.push_back(dir + "/" + entry->d_name);
    }
    closedir(d);
    return files;
}

}  // namespace

int main(int argc, char **argv) {
    size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const std::string &file : filesIn(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Named before the run, so a crash report says which input it was.
            fprintf(stderr, "replaying %s\n", file.c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
            ++replayed;
        }
    }
    fprintf(stderr, "replayed %zu inputs\n", replayed);
    // A replay that found nothing would pass without checking anything.
    return replayed > 0 ? 0 : 1;
}
