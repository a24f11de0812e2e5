// The child of the process unit's tests. "report" prints what the child inherited: its open
// descriptors, whether SIGUSR1 is blocked and SIGUSR2 ignored, whether it leads a session, and where its
// standard error goes. "ignore-term" ignores SIGTERM, says "ready" and waits to be killed.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Report() {
    std::string fds;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return 2;
    const std::string own = std::to_string(dirfd(folder));
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.' || own == entry->d_name) continue;
        fds += ' ';
        fds += entry->d_name;
    }
    closedir(folder);

    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    struct sigaction usr2 {};
    sigaction(SIGUSR2, nullptr, &usr2);
    char stderrTarget[PATH_MAX] = {};
    if (readlink("/proc/self/fd/2", stderrTarget, sizeof stderrTarget - 1) < 0) return 2;

    std::printf("fds%s\nusr1-blocked %d\nusr2-ignored %d\nsession-leader %d\nstderr %s\n", fds.c_str(),
                sigismember(&blocked, SIGUSR1), usr2.sa_handler == SIG_IGN ? 1 : 0,
                getsid(0) == getpid() ? 1 : 0, stderrTarget);
    return 0;
}

int IgnoreTerm() {
    signal(SIGTERM, SIG_IGN);
    std::puts("ready");
    std::fflush(stdout);
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "report") == 0) return Report();
    if (argc == 2 && std::strcmp(argv[1], "ignore-term") == 0) return IgnoreTerm();
    return 2;
}
