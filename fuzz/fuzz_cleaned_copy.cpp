// libFuzzer target: the toolkit's load, the removal and the save, on any bytes.
#include "worker/cleaned_copy.h"

#include <dcmtk/oflog/oflog.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Deep nesting overflows the toolkit's recursive reader (the program survives that in its
// worker). At 16 bytes a level, inputs of this size nest at most 1024 deep, which it reads.
constexpr std::size_t kMaxInputSize = 16384;

std::string folder, inputPath, outputPath;
int folderFd = -1;

void removeFiles() {
    std::remove(inputPath.c_str());
    std::remove(outputPath.c_str());
    ::rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);  // damaged input makes the toolkit talk a lot
    const char* tmp = std::getenv("TMPDIR");
    folder = std::string(tmp ? tmp : "/tmp") + "/lorvane-fuzz-" + std::to_string(::getpid());
    if (::mkdir(folder.c_str(), 0700) != 0) std::abort();
    inputPath = folder + "/in.ima";
    outputPath = folder + "/out.ima";
    folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) std::abort();
    std::atexit(removeFiles);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInputSize) return -1;
    std::FILE* input = std::fopen(inputPath.c_str(), "wb");
    if (!input) std::abort();
    std::fwrite(data, 1, size, input);
    std::fclose(input);
    lorvane::saveCleanedCopy(inputPath, {folderFd, "out.ima"}, lorvane::CopyMode::Save, lorvane::removedAttributes());
    return 0;
}
