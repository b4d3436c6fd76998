// MND_TIDY: the provisional points of a mending run, and the tidying of a
// mended body: its box recomputed, its shells ordered and oriented, stray
// geometry deleted.
//
// Invariants:
//  - a provisional point carries `MND_data` from `MND__init_body` until it
//    is replaced, found to fit, or removed here;
//  - after orienting, the outer shell is the body's first shell.
#include "kernel/check/mnd.h"
#include "kernel/check/mnd_topology.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_geometry_chains.h"

#include <algorithm>
#include <vector>

namespace {

using namespace mnd_topology;

constexpr const char* module_name = "MND";
constexpr const char* file_label = "MND_TIDY";
// Bound of the walks over the body's chains.
constexpr int chain_limit = walk_limit;

// The shells to orient: those with faces, or without any.
std::vector<SHELL_s*> shells_to_orient(BODY_s* body)
{
    std::vector<SHELL_s*> out;
    // Shells come in region order and then chain order, which `MND__orient_shells` relies on when
    // it treats the first one as the outer shell.
    for (SHELL_s* shell : shells_of(body, "MND__orient_shells"))
        if (shell->face != nullptr || shell->front_face == nullptr) out.push_back(shell);
    return out;
}

double box_volume(SHELL_s* shell)
{
    box b{};
    // A shell whose box cannot be had gets the whole size box, so it sorts among the largest and
    // is tried early as the outer shell.
    if (BOX_topol_item(&b, as_node(shell), 0) != 0) b = RES_size_box();
    return (b.x.high - b.x.low) * (b.y.high - b.y.low) * (b.z.high - b.z.low);
}

// Whether the geometry is neither shared through geometric owners nor
// owned by the topology it may belong to.
bool stray(node* geometry, int topology_1, int topology_2)
{
    if (GDS_count_owners(geometry) > 0) return false;
    // Geometry without an owner gives type 0 here, matches neither topology type and so counts as
    // stray.
    const int owner = type_of(mod_chains::owner_of(geometry));
    return owner != topology_1 && owner != topology_2;
}

}  // namespace

// Marks just the points it fits itself; a point the vertex already had stays unmarked, so
// `MND__remove_provisional_points` will leave it alone. A vertex that cannot be fitted is reported
// and stays without a point.
void MND__init_body(BODY_s* body)
{
    for (VERTEX_s* v : vertices_of(body)) {
        if (v->point != nullptr) continue;
        if (CNS_fit_vertex_keep_old(v) != 0 || v->point == nullptr) {
            ERR_report(module_name, file_label, "MND__init_body", ERR_warning, 0, "Failed to find pt for $=node",
                       as_node(v));
            continue;
        }
        MND__mark_data(v->point);
    }
}

void MND__rebox_body(BODY_s* body)
{
    MOD_unset_box(as_node(body));
    box b{};
    BOX_topol_item(&b, as_node(body), 0);
}

// Tries each shell as the outer one, largest box first, and accepts the first that contains a
// point of every other shell. If none does, the answer is false, with the trial reversals undone
// and the shell order untouched.
bool MND__orient_shells(BODY_s* body)
{
    std::vector<SHELL_s*> shells = shells_to_orient(body);
    if (shells.empty()) return true;
    if (shells.size() == 1) {
        if (EUL_shell_sign(shells[0]) == 3) EUL_reverse_shell(shells[0]);
        return true;
    }
    struct ranked {
        SHELL_s* shell;
        double volume;
        vector point;
    };
    std::vector<ranked> order;
    for (SHELL_s* s : shells) order.push_back({s, box_volume(s), EUL_any_point_of_shell(s)});
    // An enclosing shell has a box at least as large as those inside it, so descending volume
    // tends to find it early. Equal volumes keep their chain order.
    std::stable_sort(order.begin(), order.end(), [](const ranked& a, const ranked& b) { return a.volume > b.volume; });
    SHELL_s* outer = nullptr;
    for (const ranked& candidate : order) {
        // The candidate is turned before the containment test, because which side counts as inside
        // depends on its orientation. The turn is kept if it wins and undone below if it loses.
        const bool reversed = EUL_shell_sign(candidate.shell) == 3;
        if (reversed) EUL_reverse_shell(candidate.shell);
        bool holds_all = true;
        for (const ranked& other : order) {
            if (other.shell == candidate.shell) continue;
            node* entity = nullptr;
            if (QTP_point_in_shell(&entity, other.point, candidate.shell, 2, true) != 1) {
                holds_all = false;
                break;
            }
        }
        if (holds_all) {
            outer = candidate.shell;
            break;
        }
        if (reversed) EUL_reverse_shell(candidate.shell);
    }
    if (outer == nullptr) return false;
    // This must precede the second call of `shells_to_orient`, since the loop below knows the
    // outer shell by its position alone.
    EUL_make_shell_first(outer);
    bool sound = true;
    bool first = true;
    for (SHELL_s* s : shells_to_orient(body)) {
        const int sign = EUL_shell_sign(s);
        if (sign != 2 && sign != 3 && sign != 4) sound = false;
        // The outer shell may not stay at sign 3 nor a later one at sign 2: signs 3, 2, 3 lead to
        // the first two being reversed and the third kept. Sign 4 is left as it is.
        if ((first && sign == 3) || (!first && sign == 2)) EUL_reverse_shell(s);
        first = false;
    }
    return sound;
}

void MND__delete_stray_geometry(BODY_s* body)
{
    bool deleted = true;
    // One deletion ends the scan and the next pass starts again from the chain's head, as the
    // deleted record's link can no longer be followed. Restarting also catches geometry that lost
    // its last geometric owner through the deletion.
    for (int pass = 0; deleted && pass < chain_limit; ++pass) {
        deleted = false;
        int n = 0;
        for (node* s = body->surface; s != nullptr && n < chain_limit; s = mod_chains::next_of(s), ++n) {
            if (!stray(s, FACE_nt, FACE_nt)) continue;
            MOD_delete_geometry(s, true);
            deleted = true;
            break;
        }
        // Curves are looked at once no stray surface is left, so a curve that a stray surface was
        // built on is judged after that surface has gone.
        if (deleted) continue;
        n = 0;
        for (node* c = body->curve; c != nullptr && n < chain_limit; c = mod_chains::next_of(c), ++n) {
            if (!stray(c, EDGE_nt, HALFEDGE_nt)) continue;
            MOD_delete_geometry(c, true);
            deleted = true;
            break;
        }
    }
}

void MND__remove_provisional_points(BODY_s* body)
{
    for (VERTEX_s* v : vertices_of(body)) {
        if (v->point == nullptr || !MND__is_provisional(v->point)) continue;
        // The mark comes off first, because the release may delete the point that carries it.
        MND__unmark_data(v->point);
        MOD_release_geometry(as_node(v), true);
    }
}
