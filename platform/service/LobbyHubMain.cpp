// quill_lobby_hub FOLDER [SECONDS]: serves the lobbies of the processes that share the rendezvous folder, for
// the given time (default: until killed).
#include "platform/service/LobbyHub.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: quill_lobby_hub FOLDER [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 0.0;
    LobbyHub hub;
    if (!hub.Start(argv[1]))
    {
        std::fprintf(stderr, "quill_lobby_hub: cannot listen or publish in %s\n", argv[1]);
        return 1;
    }
    const std::time_t start = std::time(nullptr);
    while (seconds <= 0.0 || std::difftime(std::time(nullptr), start) < seconds)
        hub.Step(100);
    return 0;
}
