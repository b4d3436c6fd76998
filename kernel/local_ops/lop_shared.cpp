// LOP_SHARED: small services the local operations share: distances, the
// trial cvec records of a halfedge, live faces by tag and the faces of a
// body. Every walk over a body is bounded.
#include "kernel/local_ops/lop.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qsu.h"
#include "kernel/solve/rel.h"
#include "kernel/model/eul.h"

#include <algorithm>

#include <cmath>

// Each axis difference below 1e-18 in size is cleared before squaring, so points that differ by
// 5e-19 on one axis are exactly 0 apart.
double LOP_snapped_distance(vector a, vector b)
{
    vector d = a - b;
    if (std::fabs(d.x) < 1e-18) d.x = 0;
    if (std::fabs(d.y) < 1e-18) d.y = 0;
    if (std::fabs(d.z) < 1e-18) d.z = 0;
    return std::sqrt(dot(d, d));
}

std::vector<LOP_trial_cvec*> LOP_trial_cvec_entries(HALFEDGE_s* h)
{
    std::vector<LOP_trial_cvec*> out;
    LIST_s* list = LOP_trial_cvec_list(h, false);
    const int n = LIS_length(list);
    for (int i = 1; i <= n; ++i) {
        // List positions count from 1, and null entries are dropped, so the result can be shorter
        // than the list.
        auto* e = reinterpret_cast<LOP_trial_cvec*>(LIS_pointer_at(list, i));
        if (e != nullptr) out.push_back(e);
    }
    return out;
}

FACE_s* LOP_live_face(int tag)
{
    node* n = tag != 0 ? DS_node_of_tag(tag) : nullptr;
    return n != nullptr && DS_node_type(n) == FACE_nt ? reinterpret_cast<FACE_s*>(n) : nullptr;
}

bool LOP_is_live_face(const FACE_s* f) { return f != nullptr && DS_validate(LOP_as_node(f), FACE_nt); }

std::vector<int> LOP_tags_of(LIST_s* list)
{
    std::vector<int> out;
    if (list == nullptr) return out;
    const int n = LIS_length(list);
    // The vector needs its full size first, because the read writes straight into its storage. An
    // empty list skips the read.
    out.resize(static_cast<std::size_t>(n));
    if (n > 0) LIS_read_entries(out.data(), list, 1, n);
    return out;
}

std::vector<FACE_s*> LOP_faces_of_body(BODY_s* body)
{
    std::vector<FACE_s*> out;
    // One counter serves all three loops: a region with one shell of three faces uses 5 counts. At
    // 1000000 every level stops and the faces gathered so far are returned.
    int guard = 0;
    for (REGION_s* r = body->region; r != nullptr && ++guard < 1000000; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr && ++guard < 1000000; sh = sh->next)
            for (FACE_s* f = sh->face; f != nullptr && ++guard < 1000000; f = f->next) out.push_back(f);
    return out;
}

std::vector<FACE_s*> LOP_rubber_faces_of(const BODY_s* body)
{
    std::vector<FACE_s*> out;
    for (FACE_s* f : LOP_faces_of_body(const_cast<BODY_s*>(body)))
        if (f->surface == nullptr) out.push_back(f);
    return out;
}

void LOP_delete_rubber_faces_among(BODY_s* body, const std::vector<FACE_s*>& faces)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    // The faces without a surface are gathered before anything is deleted. A requested face that
    // has a surface, or belongs to another body, matches none of them and is left alone.
    const std::vector<FACE_s*> rubber = LOP_rubber_faces_of(body);
    for (FACE_s* f : faces)
        if (std::find(rubber.begin(), rubber.end(), f) != rubber.end()) LIS_append_pointer(list, f);
    if (LIS_length(list) > 0) EUL_g_delete_entities(list, 0, 1);
    LIS_free(list);
}

bool LOP_relax_onto(svec* out, node* surface, vector p)
{
    // The estimate seeds the relaxation, so a surface that yields no estimate fails before `out`
    // is passed on. Once relaxed, `out` also has to be parameterised, and result 2 from that step
    // counts as failure.
    REL_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate, surface, p, 0, NULL_DOUBLE) == nullptr) return false;
    int status = 0;
    if (!REL_to_surface(out, &status, 0, &estimate)) return false;
    return QSU_parameterise_svec(out) != 2;
}
