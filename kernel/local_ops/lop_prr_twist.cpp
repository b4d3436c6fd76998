// Repair of faces after replacement (file label "LOP_PRR_TWIST"): the
// twists of a face, where its boundary runs into itself, are found and
// removed so that the boundary meets itself at one twist vertex; faces split
// on the way are labelled with class-99 records, twist vertices recorded
// with class-100 records.
//
// Invariants: a split record on a face names the face split off, the face
// it came from and their first ancestor; the first record of a face is the
// head of its chain.
#include "kernel/local_ops/lop.h"

int LOP__find_split_face(LOP_split_face** out, node* n)
{
    auto* record = n == nullptr ? nullptr : static_cast<LOP_split_face*>(DS_find_ephemeral(n, LOP_eph_split_face));
    *out = record;
    return record != nullptr ? 1 : 0;
}
