// Imprinting and gluing at the twist vertices of the post-replace repair
// (file label "LOP_PRR_IMPRINT"), and the count of marked edges at an edge's
// far vertex that the curve imprint asks for.
//
// Invariants: the walks round a vertex go through its bounded fin chain;
// nothing here changes the model unless it imprints or glues.
#include <vector>

#include "kernel/base/err.h"
#include "kernel/check/qtp.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/eul.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/eul.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_PRR_IMPRINT";

LOP_split_face* new_split_record(FACE_s* old_face, FACE_s* new_face, int root, bool root_flag, int kind,
                                 node* split)
{
    auto* r = static_cast<LOP_split_face*>(DS_alloc(sizeof(LOP_split_face), 1, nullptr));
    r->new_face = DS_tag_of_node(new_face);
    r->old_face = DS_tag_of_node(old_face);
    r->root = root;
    r->root_flag = root_flag ? 1 : 0;
    r->kind = static_cast<unsigned char>(kind);
    r->split_vertex = split != nullptr ? DS_tag_of_node(split) : 0;
    return r;
}

// Hangs the record at the end of the face's chain of split records.
void append_split_record(FACE_s* face, LOP_split_face* record)
{
    LOP_split_face* head = nullptr;
    if (!LOP__find_split_face(&head, reinterpret_cast<node*>(face))) {
        DS_attach_ephemeral(face, record, LOP_eph_split_face);
        return;
    }
    int guard = 0;
    while (head->next != nullptr && ++guard < 100000) head = head->next;
    head->next = record;
}

LOP_face_loop_data* new_face_loop_data(FACE_s* face)
{
    auto* d = static_cast<LOP_face_loop_data*>(DS_alloc(sizeof(LOP_face_loop_data), 1, nullptr));
    d->loop_count = static_cast<int>(QTP__face_loops(face).size());
    DS_attach_ephemeral(face, d, LOP_eph_face_loop_data);
    return d;
}

void give_loop_data(LOOP_s* loop, int type, bool valid)
{
    auto* d = static_cast<LOP_loop_data*>(DS_alloc(sizeof(LOP_loop_data), 1, nullptr));
    d->loop_type = type;
    d->valid = valid ? 1 : 0;
    DS_attach_ephemeral(loop, d, LOP_eph_loop_data);
}

}  // namespace

bool LOP__far_vx_marked_eds(EDGE_s* edge, VERTEX_s* vertex)
{
    if (edge == nullptr || edge->halfedge == nullptr) return false;
    VERTEX_s* far = edge->halfedge->vertex;
    if (far == vertex && edge->halfedge->other != nullptr) far = edge->halfedge->other->vertex;
    if (far == nullptr) return false;
    int marked = 0;
    for (HALFEDGE_s* h : EUL__vertex_chain(far, file_label, "LOP__far_vx_marked_eds"))
        if (h->edge != nullptr && DS_find_ephemeral(h->edge, EUL_eph_tmp_marker) != nullptr) ++marked;
    return marked > 2;
}

int label_split_face(LOP_loop_data* loop_data, FACE_s* old_face, FACE_s* new_face, node* split, int kind)
{
    LOP_split_face* old_record = nullptr;
    LOP__find_split_face(&old_record, reinterpret_cast<node*>(old_face));
    const int own_tag = DS_tag_of_node(old_face);
    const int root = old_record != nullptr ? old_record->root : own_tag;
    const bool old_is_root = root == own_tag;
    append_split_record(old_face, new_split_record(old_face, new_face, root, old_is_root, kind, split));
    append_split_record(new_face, new_split_record(old_face, new_face, root, false, kind, split));

    if (LOP_face_loop_data* old_data = LOP_find_face_loop_data(old_face)) {
        old_data->loop_count = static_cast<int>(QTP__face_loops(old_face).size());
        if (LOP_find_face_loop_data(new_face) == nullptr) new_face_loop_data(new_face);
        if (new_face->surface != nullptr || old_face->surface != nullptr) {
            if (loop_data == nullptr)
                ERR_report(module_name, file_label, "label_split_face", ERR_severe, 0, "No face loop data here");
            for (FACE_s* f : {old_face, new_face})
                for (LOOP_s* l : QTP__face_loops(f))
                    if (LOP_find_loop_data(l) == nullptr) give_loop_data(l, loop_data->loop_type, loop_data->valid);
        }
    } else {
        for (FACE_s* f : {old_face, new_face}) {
            LOP_face_loop_data* d = LOP_find_face_loop_data(f);
            if (d == nullptr) d = new_face_loop_data(f);
            if (QTP_check_loops(f, false) == 14) d->invalid_loop = 1;
            if (f->surface == nullptr) continue;
            for (LOOP_s* l : QTP__face_loops(f))
                if (LOP_find_loop_data(l) == nullptr) give_loop_data(l, QTP_loop_type(l, false), !d->invalid_loop);
        }
    }
    const LOP_split_face* old_now = nullptr;
    LOP__find_split_face(const_cast<LOP_split_face**>(&old_now), reinterpret_cast<node*>(old_face));
    LIST_s* old_family = old_now != nullptr ? old_now->family : nullptr;
    LOP__add_to_split_face_list(DS_tag_of_node(new_face), nullptr, new_face);
    if (old_family != nullptr)
        LOP__add_to_split_face_list(0, old_family, new_face);
    else
        LOP__add_to_split_face_list(own_tag, nullptr, new_face);
    return 1;
}
