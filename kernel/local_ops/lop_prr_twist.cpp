// Repair of faces after replacement (file label "LOP_PRR_TWIST"): the
// twists of a face, where its boundary runs into itself, are found and
// removed so that the boundary meets itself at one twist vertex; faces split
// on the way are labelled with class-99 records, twist vertices recorded
// with class-100 records.
//
// Invariants: the records kept for the later phases (split records, their
// family lists, twist-vertex records) are placed in the operation's outer
// frame, so that no temporary frame of a step takes them away; a split record on a face names the face split off, the face
// it came from and their first ancestor; the first record of a face is the
// head of its chain.
#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/local_ops/lop.h"

int LOP__find_split_face(LOP_split_face** out, node* n)
{
    auto* record = n == nullptr ? nullptr : static_cast<LOP_split_face*>(DS_find_ephemeral(n, LOP_eph_split_face));
    *out = record;
    return record != nullptr ? 1 : 0;
}

void LOP__add_to_split_face_list(int tag, LIST_s* list, FACE_s* face)
{
    LOP_split_face* record = nullptr;
    if (!LOP__find_split_face(&record, reinterpret_cast<node*>(face))) {
        record = static_cast<LOP_split_face*>(DS_alloc(sizeof(LOP_split_face), 1, nullptr));
        record->new_face = record->old_face = record->root = DS_tag_of_node(face);
        record->root_flag = 1;
        DS_attach_ephemeral(face, record, LOP_eph_split_face);
    }
    if (record->family == nullptr) {
        record->family = LIS_create(LIS_tag_type, LIS_temporary);
        LIS_reincarnate(record->family, true, reinterpret_cast<node*>(record));
        LIS_insert_entries(record->family, &record->root, NULL_INT, 1, LIS_insert_mode);
    }
    if (list != nullptr) {
        const int n = LIS_length(list);
        for (int i = 1; i <= n; ++i) {
            int entry = 0;
            LIS_read_entries(&entry, list, i, 1);
            LIS_insert_entries(record->family, &entry, NULL_INT, 1, LIS_insert_mode);
        }
    } else {
        LIS_insert_entries(record->family, &tag, NULL_INT, 1, LIS_insert_mode);
    }
}
