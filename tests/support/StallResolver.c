// Preloaded (LD_PRELOAD) into tests/support/LookupChild.cpp: a host name lookup that hangs, as with
// a DNS server that never answers, without one. getaddrinfo sleeps VEXLO_STALL_SECONDS for the
// name VEXLO_STALL_HOST and then fails; every other name goes to the C library's own.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static atomic_int entered, returned;

// How many lookups of the stalled name began, and how many returned: the child asks, so a request
// that ended before its lookup returned can be told from a name that failed at once.
int vexloStalledLookupsEntered (void) { return atomic_load (&entered); }
int vexloStalledLookupsReturned (void) { return atomic_load (&returned); }

typedef int (*GetAddrInfo) (const char*, const char*, const struct addrinfo*, struct addrinfo**);

int getaddrinfo (const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    const char* stalled = getenv ("VEXLO_STALL_HOST");
    if (node != NULL && stalled != NULL && strcmp (node, stalled) == 0)
    {
        atomic_fetch_add (&entered, 1);
        const char* seconds = getenv ("VEXLO_STALL_SECONDS");
        struct timespec left = { seconds != NULL ? atol (seconds) : 10, 0 };
        while (nanosleep (&left, &left) != 0 && errno == EINTR)
        {
        }
        atomic_fetch_add (&returned, 1);
        return EAI_NONAME;
    }

    const GetAddrInfo real = (GetAddrInfo) dlsym (RTLD_NEXT, "getaddrinfo");
    return real != NULL ? real (node, service, hints, result) : EAI_SYSTEM;
}
