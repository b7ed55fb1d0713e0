// lorvane-bench-bare: the toolkit's part of a clean and nothing else, the yardstick for
// what lorvane-clean's safety costs. Each "*.ima" file of SOURCE is loaded, loses the removed
// attributes and is saved straight into DEST under its name, with the toolkit calls and
// settings of the worker: no temporary file, no worker, no checks. JOBS processes take every
// JOBS-th file each.
// Usage: lorvane-bench-bare JOBS SOURCE DEST
#include "clean/removed_attributes.h"
#include "worker/toolkit_calls.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool endsWithIma(const std::string& name) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".ima") == 0;
}

std::vector<std::string> imaNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (endsWithIma(entry->d_name)) names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool cleanBare(const std::string& source, const std::string& dest) {
    DcmFileFormat file;
    if (lorvane::toolkit::load(file, source.c_str()).bad()) return false;
    DcmDataset& dataset = *file.getDataset();
    for (const lorvane::TagNumber& tag : lorvane::kRemovedAttributes)
        dataset.findAndDeleteElement(DcmTagKey(tag.group, tag.element), OFFalse, OFFalse);
    return lorvane::toolkit::save(file, dest.c_str(), dataset.getOriginalXfer()).good();
}

// Cleans names[first], names[first + step], ...; the number that failed.
int cleanEvery(const std::vector<std::string>& names, std::size_t first, std::size_t step,
               const std::string& source, const std::string& dest) {
    int failed = 0;
    for (std::size_t i = first; i < names.size(); i += step)
        if (!cleanBare(source + "/" + names[i], dest + "/" + names[i])) ++failed;
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    const int jobs = argc == 4 ? std::atoi(argv[1]) : 0;
    if (jobs < 1) {
        std::fprintf(stderr, "Usage: lorvane-bench-bare JOBS SOURCE DEST\n");
        return 2;
    }
    const std::vector<std::string> names = imaNames(argv[2]);
    std::vector<pid_t> children;
    const auto step = static_cast<std::size_t>(jobs);
    for (std::size_t job = 0; job < step; ++job) {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(cleanEvery(names, job, step, argv[2], argv[3]) > 0 ? 1 : 0);
        if (child < 0) return 1;
        children.push_back(child);
    }
    bool allSaved = true;
    for (const pid_t child : children) {
        int status = 0;
        allSaved = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && allSaved;
    }
    return allSaved ? 0 : 1;
}
