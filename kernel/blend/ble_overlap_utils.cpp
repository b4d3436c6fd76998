// BLE_OVERLAP_UTILS: the work records of the overlap and corner code, the
// vertex type seen from a halfedge's other end, and the face halfedge at an
// end of a face-intersection interval.
//
// Every record is a temporary block of the current frame and comes out of
// its allocator fully initialised: pointers null, integer indices at the
// null integer, reals that mean "unknown" at the null double.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/ifa.h"

namespace {

template <class T>
T* new_record()
{
    auto* r = static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)), 2, nullptr));
    *r = T{};
    return r;
}

}  // namespace

int BLE__reverse_vx_type(int type)
{
    if (type == 19) return 21;
    if (type == 21) return 19;
    return type;
}

BLE_he_type* BLE__new_he_type()
{
    auto* t = new_record<BLE_he_type>();
    t->position = BLE_unset;
    t->entry = BLE_unset;
    return t;
}

BLE_he_point_pair* BLE__new_he_point_pair()
{
    auto* p = new_record<BLE_he_point_pair>();
    p->pv[0] = null_vector;
    p->pv[1] = null_vector;
    p->spine_point = null_vector;
    p->type[0] = BLE__new_he_type();
    p->type[1] = BLE__new_he_type();
    p->entry = BLE_unset;
    p->spine_dir = BLE_sp_dir_unset;
    p->used = false;
    p->valid = true;
    p->parameter = NULL_DOUBLE;
    p->tolerance = NULL_DOUBLE;
    return p;
}

BLE_junction_faces* BLE__new_face_pair_record(FACE_s* first, FACE_s* second)
{
    auto* r = new_record<BLE_junction_faces>();
    r->face[0] = first;
    r->face[1] = second;
    return r;
}

BLE_point_value* BLE__new_point_value()
{
    auto* r = new_record<BLE_point_value>();
    r->point = null_vector;
    r->value = NULL_DOUBLE;
    return r;
}

BLE_vertex_work_record* BLE__new_vertex_work_record()
{
    auto* r = new_record<BLE_vertex_work_record>();
    for (int& i : r->index) i = NULL_INT;
    r->real[0] = NULL_DOUBLE;
    r->real[1] = NULL_DOUBLE;
    return r;
}

BLE_link_record* BLE__new_link_record() { return new_record<BLE_link_record>(); }

HALFEDGE_s* BLE__ifa_end_halfedge(IFA_i* interval, HALFEDGE_s* he, bool upper)
{
    if (interval == nullptr) return nullptr;
    const IFA_e* e = upper ? interval->upper : interval->lower;
    if (e == nullptr) return nullptr;
    HALFEDGE_s* H = e->halfedge;
    VERTEX_s* V = e->vertex;
    if (H != nullptr) {
        if (V == nullptr) return H;
        if (IFA__is_coincident(e)) return upper ? H->backward : H->forward;
        if (!upper && V == H->vertex) H = H->forward;
        if (upper && H != nullptr && H->other != nullptr && V == H->other->vertex) return H->backward;
        return H;
    }
    if (V == nullptr || he == nullptr || he->loop == nullptr || he->loop->face == nullptr) return nullptr;
    constexpr int limit = 1 << 20;  // bounds the walk round a damaged loop
    int steps = 0;
    for (LOOP_s* loop = he->loop->face->loop; loop != nullptr && steps < limit; loop = loop->next) {
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        while (h != nullptr && steps++ < limit) {
            if (h->vertex == V) return upper ? h : h->forward;
            h = h->forward;
            if (h == first) break;
        }
    }
    return nullptr;
}
