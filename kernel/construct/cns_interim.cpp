// Interim body of the cliff contact of blend sections: raises "not
// available yet".
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

int CNS_vrb_cliff_contact(vector*, vector*, vector, vector, node*, node*) { ERR_not_available_yet("CNS_vrb_cliff_contact"); }
