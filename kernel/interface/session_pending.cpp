// Interim bodies of the services declared in pending_session.h. Each raises
// the kernel's "not available yet" failure, which unwinds like any other
// kernel failure; each goes when its module lands.
#include "kernel/base/err.h"
#include "kernel/interface/pending_session.h"

bool GCH__box(const box&, int)
{
    ERR_not_available_yet("GCH__box");
}

int REC_version(int*, const char*, int, bool)
{
    ERR_not_available_yet("REC_version");
}
