// Point in shell, body and part. Cheap cases decide where they can (acorn
// vertices, wire edges, boxes, tolerant edges); otherwise a ray is fired
// from the point toward an interior point of one of the faces, and the
// nearest face the ray passes through, with the direction of passage,
// decides. A ray whose nearest hit lies on an edge or vertex, or touches,
// is discarded and another face is aimed at.
//
// Faces already aimed at carry a traversal mark while the test runs; every
// mark is removed before return, and the traversal scope clears the bit on
// an unwind. The region walk of the body test restarts in the region beyond
// an exit face at most as often as the body has regions, so that a damaged
// body cannot keep it cycling.
#include "kernel/geometry/qtp.h"

#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/box.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

namespace {

// Two kinds of query share the helpers here: which side of a shell a point lies on, and which
// region of a body holds it. The shell test tries its cheap cases, then aims at one face after
// another until a ray decides. The body test reuses those cheap cases per shell, follows rays from
// region to region, and turns the region it ends in into a code by the region's type. The part
// test runs the body test on instanced bodies with the point moved into each body's frame.
// Traversal marks live on the model's nodes, so each user claims a bit and unsets its marks before
// ending the scope.
constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_POINT_IN_BODY";

// Shell codes.
constexpr int inside = 1;
constexpr int outside = 2;
constexpr int on_shell = 3;
constexpr int failed = 4;
constexpr int undetermined = 5;

// `BODY.body_type` values.
constexpr int solid_body = 1;
constexpr int general_body = 6;

// Chains longer than this are rings of a damaged model.
constexpr int chain_limit = 1 << 24;

// Only the fallback is halved. A tolerance that is set comes back whole, so callers add their own
// half thread on top of either value.
double or_half_session(double tolerance) { return tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : tolerance; }

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

node* as_node(void* p) { return static_cast<node*>(p); }

// The shell's faces: front faces, then the face list (a face on both
// sides of the shell appears once).
std::vector<FACE_s*> faces_of_shell(SHELL_s* shell, bool skip_front_in_list)
{
    std::vector<FACE_s*> out;
    int steps = 0;
    for (FACE_s* f = shell->front_face; f != nullptr && steps < chain_limit; f = f->next_front, ++steps)
        out.push_back(f);
    for (FACE_s* f = shell->face; f != nullptr && steps < chain_limit; f = f->next, ++steps) {
        if (skip_front_in_list && f->front_shell == shell) continue;
        out.push_back(f);
    }
    return out;
}

}  // namespace

// Ranks the surface kinds for aiming: planes first, then cylinders, cones and spheres, then
// everything else. The face must have a surface, which callers check beforehand. The range 0 to 2
// is relied on elsewhere: `choose_face` starts from 3 as worse than any rating, and
// `point_against_all_faces` makes exactly three passes, so a new rating needs both changed.
int QTP__face_ray_rating(const FACE_s* face)
{
    switch (DS_node_type(face->surface)) {
    case PLANE_nt: return 0;
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt: return 1;
    default: return 2;
    }
}

namespace {

// The next face to aim at among the candidates not yet marked.
FACE_s* choose_face(const std::vector<FACE_s*>& candidates, int bit)
{
    FACE_s* best = nullptr;
    int best_rating = 3;
    for (FACE_s* f : candidates) {
        if (f->surface == nullptr || DS_traverse_is_set(as_node(f), bit)) continue;
        const int r = QTP__face_ray_rating(f);
        if (r == 0) return f;
        if (r < best_rating) best = f, best_rating = r;
    }
    return best;
}

// A wire or tolerant edge against the point: true when it decides.
bool edge_decides(int* code, node** entity, vector point, EDGE_s* edge)
{
    VERTEX_s* vertex = nullptr;
    switch (QTP_pvec_on_edge(&vertex, point, NULL_DOUBLE, edge)) {
    case QTP_on_edge_interior: *code = on_shell, *entity = as_node(edge); return true;
    case QTP_on_edge_vertex: *code = on_shell, *entity = as_node(vertex); return true;
    case QTP_on_edge_no_geometry: *code = failed, *entity = nullptr; return true;
    default: return false;
    }
}

// A temporary line from the point toward the target, with the ray's two
// cvecs on it; deleted with the holder.
struct ray_line {
    LINE_s* line = nullptr;
    cvec start{};
    cvec end{};

    // The two points must be apart, since the direction is scaled by 1 / length. Both users rule
    // out a target within `RES_linear()` of the point before they build the ray. The direction has
    // unit length, so parameters are distances: a target 5 away gives an end parameter of 5.
    ray_line(vector from, vector to)
    {
        const vector d = to - from;
        const double length = std::sqrt(dot(d, d));
        line = GDS_create_line(from, (1.0 / length) * d, DS_temporary);
        start = {as_node(line), from, 0.0};
        end = {as_node(line), to, length};
    }
    ~ray_line() { GDS_delete_node(as_node(line)); }
    // A copy would hold the same line and delete it a second time.
    ray_line(const ray_line&) = delete;
    ray_line& operator=(const ray_line&) = delete;
};

// Fires from the point at the shell toward an interior point of `face`:
// true when that decides `*code` (and `*entity`).
bool fire_at_face(int* code, node** entity, vector point, SHELL_s* shell, FACE_s* face)
{
    const double thread = RES_linear();
    // The point may lie off the surface by the face's own tolerance, or half the session's when
    // none is set, plus half a thread. The same band is used in `point_against_face`, so both
    // tests agree on what lies on a face.
    const double t = or_half_session(face->tolerance) + 0.5 * thread;
    svec on{};
    if (COI_pvec_surface_apprx(&on, point, face->surface, t, true)) {
        int result = 0;
        node* topology = nullptr;
        on.surface = face->surface;
        QTP_point_in_face(&result, &topology, &on, 1, face, nullptr);
        if (result == QTP_point_inside) {
            *code = on_shell, *entity = as_node(face);
            return true;
        }
        if (result == QTP_point_on_boundary) {
            *code = on_shell, *entity = topology;
            return true;
        }
        // On the surface outside the face: a ray along a ruled surface may
        // run in it, so only other surfaces are aimed at from here.
        if (QSU_surface_is_ruled(face->surface) != 1) return false;
    }
    svec target{};
    // No interior point means no aim at this face, so the method returns false and leaves its
    // doubt in `*code`. The caller moves on to another face, and that code matters only if no
    // later face decides.
    const int found = QTP_interior_point_of_face(&target, face);
    if (found == 2) {
        *code = failed;
        return false;
    }
    if (found != 1) {
        *code = undetermined;
        return false;
    }
    // The target lies inside the face, so a point this close to it is on the face. This also keeps
    // a zero length away from the ray's constructor.
    if (distance(target.pvec, point) <= thread) {
        *code = on_shell, *entity = as_node(face);
        return true;
    }
    ray_line ray(point, target.pvec);
    // The record starts without a face, which makes `QTP__nearest_hit` accept the first hit
    // whatever its distance. A null face after firing therefore means that nothing usable was hit.
    QTP_nearest_hit_record nearest{MAT_normalise(target.pvec - point), null_vector, RES_size(), nullptr, nullptr,
                                   QTP_ray_touching};
    const QTP_ray_hit_callback callback{QTP__nearest_hit, &nearest};
    QTP_ray_options options{};
    // A ray lying in a surface or merely touching it does not tell which side the point is on, so
    // such contacts are not reported. If nothing else is hit, the missing face below makes the try
    // undetermined.
    options.ignore_coincidence = 1;
    options.ignore_touching = 1;
    if (QTP_ray_x_shell(&callback, &ray.start, &ray.end, shell, &options) != 0 || nearest.face == nullptr) {
        *code = undetermined;
        return false;
    }
    // This comes before the edge and vertex rejection on purpose. A hit at the point itself
    // settles the matter even on an edge, while an edge hit further along leaves the side unclear.
    if (distance(nearest.point, point) <= thread) {
        *code = on_shell;
        *entity = nearest.entity != nullptr ? nearest.entity : as_node(nearest.face);
        return true;
    }
    if (nearest.entity != nullptr) {
        *code = undetermined;
        return false;
    }
    // Crossing from front to back means the point is in front of the face. That is outside for a
    // shell that lies behind the face.
    if (nearest.state == QTP_ray_front_to_back) *code = outside;
    else if (nearest.state == QTP_ray_back_to_front) *code = inside;
    else return false;
    *entity = nullptr;
    // With the same shell on both sides, either direction of passage leaves the point inside.
    // Where this shell is only the face's front shell, the answer is turned round: a front to back
    // passage gives outside above, and inside after the swap, because the shell's region is on the
    // side the ray came from.
    if (nearest.face->shell == nearest.face->front_shell) *code = inside;
    else if (shell == nearest.face->front_shell) *code = *code == inside ? outside : inside;
    return true;
}

}  // namespace

// Answers 0 when the hit is taken and 1 when it is not; the ray code goes on after either, so
// later faces are still offered. The record must hold the ray's direction before the first call.
// For a ray from x = 10 along +x, hits at 15 and then 12 project to 15 and 12, and the second
// replaces the first.
int QTP__nearest_hit(void* record, vector hit, FACE_s* face, node* entity, int state)
{
    auto* nearest = static_cast<QTP_nearest_hit_record*>(record);
    // The projection on the ray's direction orders the hits along the ray
    // (they share its start); a hit replaces the kept one only when
    // strictly nearer.
    const double projection = dot(hit, nearest->direction);
    if (nearest->face != nullptr && !(projection < nearest->distance)) return 1;
    nearest->distance = projection;
    nearest->point = hit;
    nearest->face = face;
    nearest->entity = entity;
    nearest->state = state;
    return 0;
}

// The order of the tests matters: missing surfaces in solid and general bodies come first, then
// the acorn, wire edges, a shell without faces, the box, and last the tolerant edges. True means
// `*code` is final; false means a ray is still needed. The entity may be set for codes other than
// on, since an acorn is named whatever the result.
bool QTP__point_in_shell_special(int* code, node** entity, vector point, SHELL_s* shell, int region_side)
{
    *entity = nullptr;
    const double thread = RES_linear();
    BODY_s* body = shell->region != nullptr ? shell->region->body : nullptr;
    if (body != nullptr && (body->body_type == solid_body || body->body_type == general_body))
        for (FACE_s* f : faces_of_shell(shell, false))
            if (f->surface == nullptr) {
                *code = failed;
                return true;
            }
    if (VERTEX_s* acorn = shell->vertex; acorn != nullptr) {
        *entity = as_node(acorn);
        if (acorn->point == nullptr) *code = failed;
        else if (distance(point, acorn->point->pvec) <= or_half_session(acorn->tolerance) + 0.5 * thread)
            *code = on_shell;
        else
            *code = inside;
        return true;
    }
    int steps = 0;
    for (EDGE_s* e = shell->edge; e != nullptr && steps < chain_limit; e = e->next, ++steps)
        if (edge_decides(code, entity, point, e)) return true;
    if (shell->face == nullptr && shell->front_face == nullptr) {
        *code = inside;
        return true;
    }
    // A point clear of the box cannot touch the shell, so the side the caller gives decides alone:
    // 2 reads as outside, other values as inside. The value 5, passed by the body code, turns this
    // shortcut off.
    if (region_side != 5) {
        box b;
        const int status = BOX_topol_item(&b, as_node(shell), 0);
        if ((status == 0 || status == 1 || status == 2) && !COI_pvec_in_box(point, b, thread)) {
            *code = region_side == 2 ? outside : inside;
            return true;
        }
    }
    DS_traverse_scope marks;
    // Without a traversal bit the tolerant edges go untested and the shell counts as undecided, so
    // the caller falls back on its ray.
    if (!marks.claimed()) return false;
    std::vector<node*> marked;
    bool decided = false;
    for (FACE_s* f : faces_of_shell(shell, true)) {
        for (LOOP_s* loop : QTP__face_loops(f)) {
            for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
                EDGE_s* e = h->edge;
                // An edge turns up in the loops of each face it joins, and the mark keeps it to
                // one test. Edges without a tolerance of their own are left to the face tests.
                if (e == nullptr || e->tolerance == NULL_DOUBLE || DS_traverse_is_set(as_node(e), marks.bit())) continue;
                DS_traverse_set(as_node(e), marks.bit());
                marked.push_back(as_node(e));
                if (edge_decides(code, entity, point, e)) {
                    // The flag carries the exit through all three loops. A direct return would
                    // skip the unmarking below and leave marks on the edges.
                    decided = true;
                    break;
                }
            }
            if (decided) break;
        }
        if (decided) break;
    }
    for (node* n : marked) DS_traverse_unset(n, marks.bit());
    marks.end();
    return decided;
}

// The caller may pass a null `entity`. Each face that fails to decide is marked, so every try
// takes a new one, and the loop ends when a ray decides or no candidate remains. Failed and
// undetermined codes survive from one try to the next unless a later try overwrites them.
int QTP_point_in_shell(node** entity, vector point, SHELL_s* shell, int region_side, bool special_cases)
{
    node* unused = nullptr;
    if (entity == nullptr) entity = &unused;
    *entity = nullptr;
    int code = inside;
    if (special_cases && QTP__point_in_shell_special(&code, entity, point, shell, region_side)) return code;
    code = inside;
    *entity = nullptr;

    const std::vector<FACE_s*> candidates = faces_of_shell(shell, false);
    DS_traverse_scope marks;
    if (!marks.claimed()) return undetermined;
    std::vector<node*> marked;
    bool decided = false;
    for (std::size_t tries = 0; tries <= candidates.size() && !decided; ++tries) {
        FACE_s* face = choose_face(candidates, marks.bit());
        if (face == nullptr) break;
        decided = fire_at_face(&code, entity, point, shell, face);
        if (!decided) {
            // Only faces that failed to decide need a mark, because a deciding face ends the loop.
            DS_traverse_set(as_node(face), marks.bit());
            marked.push_back(as_node(face));
        }
    }
    // Without a deciding face, missing geometry stays a failure; only a
    // search without any failure or doubt reads as inside.
    if (!decided && code != undetermined && code != failed) code = inside;
    if (!decided) *entity = nullptr;
    for (node* n : marked) DS_traverse_unset(n, marks.bit());
    marks.end();
    return code;
}

// ---------------------------------------------------------------------------
// Point in body and part
// ---------------------------------------------------------------------------

namespace {

std::vector<SHELL_s*> shells_of_region(REGION_s* region)
{
    std::vector<SHELL_s*> out;
    int steps = 0;
    for (SHELL_s* s = region->shell; s != nullptr && steps < chain_limit; s = s->next, ++steps) out.push_back(s);
    return out;
}

std::vector<REGION_s*> regions_of_body(BODY_s* body)
{
    std::vector<REGION_s*> out;
    int steps = 0;
    for (REGION_s* r = body->region; r != nullptr && steps < chain_limit; r = r->next, ++steps) out.push_back(r);
    return out;
}

// Every face of the body, region by region, shell by shell.
std::vector<FACE_s*> faces_of_body(BODY_s* body)
{
    std::vector<FACE_s*> out;
    for (REGION_s* r : regions_of_body(body))
        for (SHELL_s* s : shells_of_region(r)) {
            int steps = 0;
            for (FACE_s* f = s->face; f != nullptr && steps < chain_limit; f = f->next, ++steps) out.push_back(f);
        }
    return out;
}

int region_code(node* region)
{
    return reinterpret_cast<REGION_s*>(region)->type == 'S' ? inside : outside;
}

// The point against one face: 2 off it, 3 on it (entity), else the point
// in face class.
int point_against_face(node** entity, vector point, FACE_s* face)
{
    if (face->surface == nullptr) return failed;
    box b;
    const int status = BOX_topol_item(&b, as_node(face), 0);
    const double t = or_half_session(face->tolerance) + 0.5 * RES_linear();
    if ((status == 0 || status == 1 || status == 2) && !COI_pvec_in_box(point, b, t)) return outside;
    svec on{};
    if (!COI_pvec_surface_apprx(&on, point, face->surface, t, true)) return outside;
    on.surface = face->surface;
    int result = 0;
    node* topology = nullptr;
    QTP_point_in_face(&result, &topology, &on, 1, face, nullptr);
    if (result == QTP_point_inside) {
        *entity = as_node(face);
        return on_shell;
    }
    if (result == QTP_point_on_boundary) *entity = topology;
    return result;
}

int point_against_all_faces(node** entity, vector point, BODY_s* body)
{
    const std::vector<FACE_s*> faces = faces_of_body(body);
    // Surfaces are checked for the whole body first, so a face without geometry gives `failed`
    // whatever its place in the list. It also keeps a null surface out of the rating call below.
    for (FACE_s* f : faces)
        if (f->surface == nullptr) return failed;
    // Faces are tried by rating, the simple surfaces first. The first code other than `outside`
    // ends the search, and that includes a failure or a doubt.
    for (int group = 0; group < 3; ++group)
        for (FACE_s* f : faces) {
            if (QTP__face_ray_rating(f) != group) continue;
            const int code = point_against_face(entity, point, f);
            if (code != outside) return code;
        }
    return outside;
}

// The first face of the shell for the marked-face iterator, with its kind.
FACE_s* first_face_of_shell(int* kind, SHELL_s* shell)
{
    if (FACE_s* f = shell->front_face; f != nullptr) {
        *kind = f->front_shell == f->shell ? 2 : 0;
        return f;
    }
    int steps = 0;
    for (FACE_s* f = shell->face; f != nullptr && steps < chain_limit; f = f->next, ++steps)
        if (f->front_shell != shell) {
            *kind = 1;
            return f;
        }
    return nullptr;
}

// Fires the ray at the faces of one shell of the current region: 1 the
// shell leaves the point in the region, 2 the ray leaves through `*exit`,
// 3 on (entity), 4 failure, 5 undetermined.
int fire_at_region_shell(node** entity, FACE_s** exit, vector* hit, QTP_ray_hit_callback** tracker, cvec* start,
                         cvec* end, SHELL_s* shell)
{
    DS_traverse_scope marks;
    if (!marks.claimed()) return undetermined;
    std::vector<node*> marked;
    for (FACE_s* f : faces_of_shell(shell, false))
        if (!DS_traverse_is_set(as_node(f), marks.bit())) {
            DS_traverse_set(as_node(f), marks.bit());
            marked.push_back(as_node(f));
        }
    QTP_nearest_hit_init(tracker, start->pvec, inside);
    QTP_ray_options options{};
    options.ignore_touching = 1;
    int kind = 0;
    FACE_s* first = first_face_of_shell(&kind, shell);
    const int fired =
        first == nullptr ? 0 : QTP_nearest_hit_fire(*tracker, start, end, &options, first, kind, QTP_next_marked_face,
                                                    marks.bit());
    for (node* n : marked) DS_traverse_unset(n, marks.bit());
    marks.end();
    if (fired != 0) return undetermined;
    node* answer = nullptr;
    node* best = nullptr;
    const int code = QTP_nearest_hit_result(&answer, &best, hit, *tracker);
    if (code == on_shell) *entity = answer;
    if (code == outside) *exit = reinterpret_cast<FACE_s*>(best);
    return code;
}

// The walk from region to region along one ray: the code, with the region
// (codes 1 and 2) or the entity (3) in `*entity`, and the face the walk
// ended on.
int walk_regions(node** entity, FACE_s** last_face, vector* last_hit, vector point, vector target, REGION_s* region,
                 int region_count)
{
    ray_line ray(point, target);
    QTP_ray_hit_callback* tracker = nullptr;
    int code = undetermined;
    for (int restarts = 0; restarts <= region_count; ++restarts) {
        bool moved = false;
        code = inside;
        for (SHELL_s* shell : shells_of_region(region)) {
            int special = 0;
            node* special_entity = nullptr;
            if (QTP__point_in_shell_special(&special, &special_entity, point, shell, 5)) {
                // Inside for one shell is not yet an answer, as another shell of the region may
                // still shut the point out. The region is accepted only when all of its shells
                // agree.
                if (special == inside) continue;
                code = special;
                *entity = special_entity;
                break;
            }
            FACE_s* exit = nullptr;
            vector hit = null_vector;
            const int answer = fire_at_region_shell(entity, &exit, &hit, &tracker, &ray.start, &ray.end, shell);
            if (answer == inside) continue;
            if (answer == outside && exit != nullptr) {
                // The region beyond the exit is found through the face's other shell. A face
                // without one, or with a shell in no region, is broken topology and gives
                // `failed`.
                SHELL_s* beyond = exit->shell == shell ? exit->front_shell : exit->shell;
                *last_face = exit;
                *last_hit = hit;
                if (beyond == nullptr || beyond->region == nullptr) {
                    code = failed;
                    break;
                }
                // Changing the region here is harmless to the loop, which runs over a list already
                // copied from the old region, and the break follows at once.
                region = beyond->region;
                moved = true;
                break;
            }
            code = answer == outside ? undetermined : answer;
            break;
        }
        if (!moved) {
            QTP_nearest_hit_free(&tracker);
            if (code == inside) *entity = as_node(region);
            return code;
        }
    }
    // More restarts than the body has regions: the regions' faces do not
    // fit together, and this ray says nothing.
    QTP_nearest_hit_free(&tracker);
    return undetermined;
}

// Aims at one face after another until a walk gives a code other than undetermined. A face is
// marked before its target is sought, so one without an interior point or a region is not chosen
// again. If every face is used up, the code stays undetermined.
int region_walk(node** entity, vector point, BODY_s* body)
{
    const std::vector<FACE_s*> faces = faces_of_body(body);
    const int region_count = static_cast<int>(regions_of_body(body).size());
    DS_traverse_scope marks;
    if (!marks.claimed()) return undetermined;
    std::vector<node*> marked;
    int code = undetermined;
    node* reached = nullptr;
    for (std::size_t tries = 0; tries <= faces.size(); ++tries) {
        for (FACE_s* f : faces)
            if (f->surface == nullptr) {
                code = failed;
                break;
            }
        if (code == failed) break;
        FACE_s* face = choose_face(faces, marks.bit());
        if (face == nullptr) break;
        DS_traverse_set(as_node(face), marks.bit());
        marked.push_back(as_node(face));
        svec target{};
        const int found = QTP_interior_point_of_face(&target, face);
        if (found == 2) {
            code = failed;
            *entity = reached;
            break;
        }
        if (found != 1 || face->shell == nullptr || face->shell->region == nullptr) continue;
        reached = as_node(face->shell->region);
        if (distance(target.pvec, point) <= RES_linear()) {
            code = on_shell;
            *entity = as_node(face);
            break;
        }
        FACE_s* last_face = nullptr;
        vector last_hit = null_vector;
        code = walk_regions(entity, &last_face, &last_hit, point, target.pvec, face->shell->region, region_count);
        if (code == undetermined) continue;
        // The hit is almost at the point, so the side of the face rests on very small differences.
        // The second opinion is sought only if the ray also runs nearly along the surface: at half
        // a degree the product is about 0.009 and passes, at two degrees it is about 0.035 and the
        // walk's answer stands.
        if ((code == inside || code == outside) && last_face != nullptr && distance(last_hit, point) <= 1e-6) {
            // A ray grazing the face it ended on: decide by the faces.
            svec at{last_face->surface, last_hit, NULL_DOUBLE, NULL_DOUBLE};
            vector normal{};
            const vector tangent = MAT_normalise(target.pvec - point);
            if (QSU_normal(&normal, &at, true) == 0 && std::fabs(dot(normal, tangent)) <= 0.01745) {
                node* on = nullptr;
                int alone = point_against_face(&on, point, last_face);
                // The last face is tried alone first, then all of them. If the point is off every
                // face, the region found by the walk is kept.
                if (alone == outside) alone = point_against_all_faces(&on, point, body);
                if (alone != outside) {
                    code = alone;
                    *entity = on;
                }
            }
        }
        break;
    }
    for (node* n : marked) DS_traverse_unset(n, marks.bit());
    marks.end();
    return code;
}

struct part_search {
    vector point;
    int code;
    node* entity;
};

// An inside result is recorded and the search goes on with 0, so a later body can still replace it
// with on, failed or undetermined. An outside result changes nothing: inside one body and outside
// the next stays inside. The entity is kept only for a point on a body, so the region is not
// passed on.
int classify_in_body(BODY_s* body, TRANSFORM_s* transform, void* data)
{
    auto* search = static_cast<part_search*>(data);
    // The point is copied because the transform works in place, and the next instance needs the
    // original again.
    vector p = search->point;
    if (transform != nullptr) MAT_inverse_transform_point(p, transform);
    node* entity = nullptr;
    const int code = QTP_point_in_body(&entity, p, body);
    if (code == inside) {
        search->code = inside;
        return 0;
    }
    if (code == outside) return 0;
    search->code = code;
    search->entity = code == on_shell ? entity : nullptr;
    return 2;
}

}  // namespace

// Every path that finds no contact leaves a region in `*entity`, and the last line turns its type
// into the code. That region is the first one when the point is off the box or the body has no
// faces, the only one in a single-region body, and the walk's result otherwise. A body without
// regions fails.
int QTP_point_in_body(node** entity, vector point, BODY_s* body)
{
    *entity = nullptr;
    const std::vector<REGION_s*> regions = regions_of_body(body);
    if (regions.empty()) return failed;
    int code = undetermined;
    box b;
    const int status = BOX_topol_item(&b, as_node(body), 0);
    bool any_faces = false;
    for (REGION_s* r : regions)
        for (SHELL_s* s : shells_of_region(r)) any_faces = any_faces || s->face != nullptr || s->front_face != nullptr;

    if ((status == 0 || status == 1 || status == 2) && !COI_pvec_in_box(point, b, RES_linear())) {
        *entity = as_node(regions.front());
    } else if (!any_faces) {
        *entity = as_node(regions.front());
        for (SHELL_s* s : shells_of_region(regions.front())) {
            node* on = nullptr;
            // Inside from one shell is passed over here, since the point may still lie on a wire
            // or vertex of the next shell.
            if (QTP__point_in_shell_special(&code, &on, point, s, 5) && code != inside) {
                *entity = on;
                return code;
            }
        }
    } else if (regions.size() == 1) {
        for (SHELL_s* s : shells_of_region(regions.front())) {
            node* on = nullptr;
            if (QTP__point_in_shell_special(&code, &on, point, s, 5)) {
                *entity = on;
                return code;
            }
        }
        const std::vector<FACE_s*> faces = faces_of_body(body);
        node* on = nullptr;
        code = faces.size() == 1 ? point_against_face(&on, point, faces.front())
                                 : point_against_all_faces(&on, point, body);
        *entity = on;
        // Off every face of a one-region body, the point must be in that region. The local
        // `outside` is therefore replaced by the region's own type, so a solid region gives
        // inside.
        if (code == outside) *entity = as_node(regions.front());
        if (code != outside) return code;
    } else {
        code = region_walk(entity, point, body);
        if (code != inside && code != outside) return code;
    }
    if (*entity == nullptr || DS_node_type(*entity) != REGION_nt) return code;
    return region_code(*entity);
}

int QTP_point_in_part(int* code, node** entity, vector point, node* part)
{
    // The search starts as outside with no entity, which is also the answer for a part without
    // bodies.
    part_search search{point, outside, nullptr};
    MOD_apply_to_instanced_bodies(part, 0, classify_in_body, &search);
    *code = search.code;
    *entity = search.entity;
    return search.code;
}

// The result is 1 for solid only, 2 for void only and 3 for a mixture; a missing shell or region
// counts as void. A face between a solid and a void region gives 3. An edge or vertex combines the
// faces around it, and a wire edge or lone vertex takes the class of its owning shell.
int QTP_regions_of_topol(node* entity)
{
    auto of_region = [](const REGION_s* r) { return r != nullptr && r->type == 'S' ? 1 : 2; };
    auto of_shell = [&](const SHELL_s* s) { return s != nullptr ? of_region(s->region) : 2; };
    auto of_face = [&](const FACE_s* f) {
        const int a = of_shell(f->front_shell);
        const int b = of_shell(f->shell);
        return a == b ? a : 3;
    };
    // Combines classes: a difference gives 3.
    auto combine = [](int* into, int value) {
        if (*into == 0) *into = value;
        else if (*into != value) *into = 3;
    };
    switch (DS_node_type(entity)) {
    case FACE_nt: return of_face(reinterpret_cast<FACE_s*>(entity));
    case REGION_nt: return of_region(reinterpret_cast<REGION_s*>(entity));
    case EDGE_nt: {
        auto* edge = reinterpret_cast<EDGE_s*>(entity);
        int combined = 0;
        for (HALFEDGE_s* h : QTP__edge_ring(edge)) {
            if (h->loop == nullptr || h->loop->face == nullptr) continue;
            combine(&combined, of_face(h->loop->face));
            if (combined == 3) return 3;
        }
        // A zero here means that no halfedge led to a face, so the edge is treated as a wire and
        // its owner decides.
        if (combined != 0) return combined;
        if (edge->owner != nullptr && DS_node_type(edge->owner) == SHELL_nt)
            return of_shell(reinterpret_cast<SHELL_s*>(edge->owner));
        return 2;
    }
    case VERTEX_nt: {
        auto* vertex = reinterpret_cast<VERTEX_s*>(entity);
        if (vertex->halfedge == nullptr) {
            if (vertex->owner != nullptr && DS_node_type(vertex->owner) == SHELL_nt)
                return of_shell(reinterpret_cast<SHELL_s*>(vertex->owner));
            return 2;
        }
        int combined = 0;
        int steps = 0;
        for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && steps < chain_limit; h = h->next_at_vx, ++steps) {
            // The chain may be a ring or may end in null; coming back to the first halfedge ends
            // it without counting that one twice.
            if (steps > 0 && h == vertex->halfedge) break;
            int value = 0;
            if (h->edge != nullptr) value = QTP_regions_of_topol(as_node(h->edge));
            else if (h->loop != nullptr && h->loop->face != nullptr) value = of_face(h->loop->face);
            if (value == 0) continue;
            combine(&combined, value);
            if (combined == 3) return 3;
        }
        return combined != 0 ? combined : 2;
    }
    default:
        ERR_report(module_name, file_label, "QTP_regions_of_topol", ERR_mild_internal, 0, "Unexpected topology.");
        return 3;
    }
}
