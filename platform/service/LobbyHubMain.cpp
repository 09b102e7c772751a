// quill_lobby_hub FOLDER [SECONDS]: serves the lobbies of the processes that share the rendezvous folder FOLDER
// (made when missing), for SECONDS seconds, or until SIGINT or SIGTERM when none are given. It says where it
// listens when it starts and that it stopped when it ends; on a stop it closes its clients and removes its record
// from the folder, so a later hub can take its place.
#include "platform/service/LobbyHub.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace
{
volatile std::sig_atomic_t g_stopRequested = 0;

void RequestStop(int)
{
    g_stopRequested = 1;
}

// Makes the folder and the folders above it that are missing; false with errno set when one cannot be made.
bool MakeFolders(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1))
    {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf(stderr, "usage: quill_lobby_hub FOLDER [SECONDS]\n"
                             "  serves the lobbies of the processes whose net.serviceFolder is FOLDER, for SECONDS\n"
                             "  seconds or until interrupted (SIGINT or SIGTERM)\n");
        return 2;
    }
    char* end = nullptr;
    const double seconds = argc > 2 ? std::strtod(argv[2], &end) : 0.0;
    if (argc > 2 && (end == argv[2] || *end != '\0' || seconds < 0.0))
    {
        std::fprintf(stderr, "quill_lobby_hub: SECONDS must be a number of seconds, not \"%s\"\n", argv[2]);
        return 2;
    }
    if (!MakeFolders(argv[1]))
    {
        std::fprintf(stderr, "quill_lobby_hub: cannot make the folder %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }

    struct sigaction action = {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    LobbyHub hub;
    if (!hub.Start(argv[1]))
    {
        std::fprintf(stderr, "quill_lobby_hub: cannot listen or publish in %s\n", argv[1]);
        return 1;
    }
    std::printf("quill_lobby_hub: listening on 127.0.0.1:%u for the folder %s\n", hub.GetPort(), argv[1]);
    std::fflush(stdout);
    const std::time_t start = std::time(nullptr);
    while (!g_stopRequested && (seconds <= 0.0 || std::difftime(std::time(nullptr), start) < seconds))
        hub.Step(100);
    hub.Stop();
    std::printf("quill_lobby_hub: stopped (%s)\n", g_stopRequested ? "interrupted" : "its time was up");
    return 0;
}
