// Preloaded into the program (LD_PRELOAD): each connection to the sound
// server is begun late, as on a busy machine or beside a server that is
// still starting. The sound thread sleeps before it connects, so the cues
// asked for meanwhile wait for it, and only the newest of them is played.

#include <pulse/context.h>

#include <chrono>
#include <thread>

#include <dlfcn.h>

extern "C" int pa_context_connect(pa_context *context, const char *server, pa_context_flags_t flags,
                                  const pa_spawn_api *api)
{
    using Connect = int (*)(pa_context *, const char *, pa_context_flags_t, const pa_spawn_api *);
    static const auto next = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "pa_context_connect"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return next(context, server, flags, api);
}
