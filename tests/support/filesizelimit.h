#pragma once

// A file size limit of 0 bytes for this process while the object lives (RLIMIT_FSIZE, which
// binds root too): files can still be created and opened, but every write that would make one
// longer fails. SIGXFSZ is ignored, so such a write reports an error instead of ending the
// process. The previous limit comes back on destruction. POSIX only.

#include <csignal>

#include <sys/resource.h>

class ZeroFileSizeLimit
{
public:
    ZeroFileSizeLimit()
    {
        saved = getrlimit(RLIMIT_FSIZE, &previous) == 0;
        if (!saved)
            return;
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = previous;
        none.rlim_cur = 0;
        active = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~ZeroFileSizeLimit()
    {
        if (saved)
            setrlimit(RLIMIT_FSIZE, &previous);
    }
    ZeroFileSizeLimit(const ZeroFileSizeLimit &) = delete;
    ZeroFileSizeLimit &operator=(const ZeroFileSizeLimit &) = delete;

    // Whether the limit is in place.
    bool isActive() const { return active; }

private:
    rlimit previous {};
    bool saved = false;
    bool active = false;
};
