// lorvane-bench-corpus: writes a folder of synthetic images for the benchmark.
#include "corpus_file.h"
#include "corpus_presets.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Zero padding makes sorting by name follow the index up to 999999, as in img000012.ima; larger
// indexes get longer names that still fit the buffer.
std::string fileName(unsigned index) {
    char name[32];
    std::snprintf(name, sizeof name, "img%06u.ima", index);
    return name;
}

int usage() {
    std::fprintf(stderr, "Usage: lorvane-bench-corpus %s COUNT FOLDER\n", bench::presetNames().c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    const bench::CorpusPreset* preset = bench::findPreset(argv[1]);
    char* end = nullptr;
    const unsigned long count = std::strtoul(argv[2], &end, 10);
    // Trailing text such as "12x" leaves end on the x and is refused; text without digits yields 0
    // and is refused too.
    if (!preset || *end != '\0' || count == 0) return usage();

    const std::string folder = argv[3];
    // Made once, before the loop, so that every image joins the same study and series.
    const bench::SeriesUids uids = bench::newSeriesUids();
    for (unsigned index = 0; index < count; ++index) {
        const std::string path = folder + "/" + fileName(index);
        if (!bench::writeCorpusFile(*preset, uids, index, path)) {
            std::fprintf(stderr, "lorvane-bench-corpus: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
