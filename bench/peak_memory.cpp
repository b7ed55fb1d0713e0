// lorvane-bench-peak-memory: runs a command and samples the memory of its whole process
// tree, which /usr/bin/time cannot do (its %M is the largest single process).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Memory {
    long rssKb = 0;  // resident pages, shared ones counted in every process that maps them
    long pssKb = 0;  // resident pages, shared ones split between the processes sharing them
};

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string taskFolder = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(taskFolder.c_str());
    if (!tasks) return children;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream list(taskFolder + "/" + task->d_name + "/children");
        for (pid_t child; list >> child;) children.push_back(child);
    }
    ::closedir(tasks);
    return children;
}

std::vector<pid_t> treeOf(pid_t root) {
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (pid_t child : childrenOf(tree[i])) tree.push_back(child);
    return tree;
}

Memory memoryOf(pid_t pid) {
    Memory memory;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        if (line.rfind("Rss:", 0) == 0) memory.rssKb = std::atol(line.c_str() + 4);
        if (line.rfind("Pss:", 0) == 0) memory.pssKb = std::atol(line.c_str() + 4);
    }
    return memory;
}

struct Peaks {
    long treeRssKb = 0;
    long treePssKb = 0;
    long processRssKb = 0;
    int processes = 0;  // most processes alive at once
};

void sample(pid_t root, Peaks& peaks) {
    Memory total;
    const std::vector<pid_t> tree = treeOf(root);
    for (pid_t pid : tree) {
        const Memory one = memoryOf(pid);
        total.rssKb += one.rssKb;
        total.pssKb += one.pssKb;
        peaks.processRssKb = std::max(peaks.processRssKb, one.rssKb);
    }
    peaks.treeRssKb = std::max(peaks.treeRssKb, total.rssKb);
    peaks.treePssKb = std::max(peaks.treePssKb, total.pssKb);
    peaks.processes = std::max(peaks.processes, static_cast<int>(tree.size()));
}

int usage() {
    std::fputs("Usage: lorvane-bench-peak-memory OUTPUT COMMAND [ARG...]\n"
               "Runs COMMAND, sampling its process tree every millisecond, and writes\n"
               "tree_rss_kb, tree_pss_kb, process_rss_kb and processes to OUTPUT.\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    Peaks peaks;
    int status = 0;
    // The child stays a zombie until waited for, so its tree can be sampled up to its end.
    siginfo_t info{};
    while (::waitid(P_PID, child, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) {
        sample(child, peaks);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::waitpid(child, &status, 0);

    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    std::fprintf(out, "tree_rss_kb=%ld\ntree_pss_kb=%ld\nprocess_rss_kb=%ld\nprocesses=%d\n", peaks.treeRssKb,
                 peaks.treePssKb, peaks.processRssKb, peaks.processes);
    std::fclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
