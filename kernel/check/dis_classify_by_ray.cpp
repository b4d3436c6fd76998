// DIS_CLASSIFY_BY_RAY: a point against the faces of a component, by firing
// a ray from it towards an interior point of one of the faces and reading
// the verdict from the nearest hit.
//
// Faces are tried one at a time, planes first, then cylinders, cones and
// spheres, then any other surface, until a ray gives a verdict. Invariants:
// every face tried carries this call's own traversal mark only while the
// call runs (it is cleared from every face of the component, and the mark
// released, on every exit, an unwind included); the ray's line and the hit
// tracker are freed on every exit.
#include "kernel/check/dis.h"

#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Walks of the component's faces stop here; a longer walk means a chain
// that loops.
constexpr int walk_limit = 1 << 24;

constexpr int verdict_undecided = 5;

// Plain faces make the surest rays: planes, then the simple curved
// surfaces, then anything else (B-surfaces among them).
int rank_of(const FACE_s* face) { return face->surface == nullptr ? 2 : QTP__face_ray_rating(face); }

struct component {
    FACE_s* first;
    int kind;
    DIS_face_iterator next;
    int mark;
};

// The untried face of the best rank, the first met of that rank; null when
// every face has been tried.
FACE_s* choose_face(const component& c, int tried)
{
    FACE_s* best = nullptr;
    int best_rank = 3;
    FACE_s* face = c.first;
    int kind = c.kind;
    for (int steps = 0; face != nullptr && steps < walk_limit; ++steps) {
        if (!DS_traverse_is_set(reinterpret_cast<node*>(face), tried)) {
            const int rank = rank_of(face);
            if (rank == 0) return face;
            if (rank < best_rank) best = face, best_rank = rank;
        }
        c.next(&face, &kind, c.mark);
    }
    return best;
}

void unmark_component(const component& c, int tried)
{
    FACE_s* face = c.first;
    int kind = c.kind;
    for (int steps = 0; face != nullptr && steps < walk_limit; ++steps) {
        DS_traverse_unset(reinterpret_cast<node*>(face), tried);
        c.next(&face, &kind, c.mark);
    }
}

// The ray's line, deleted with the guard.
struct ray_line {
    LINE_s* line = nullptr;
    cvec start{};
    cvec end{};

    ray_line(vector from, vector to, double length)
    {
        line = GDS_create_line(from, (1.0 / length) * (to - from), DS_temporary);
        start = {reinterpret_cast<node*>(line), from, 0.0};
        end = {reinterpret_cast<node*>(line), to, length};
    }
    ~ray_line() { GDS_delete_node(reinterpret_cast<node*>(line)); }
    ray_line(const ray_line&) = delete;
    ray_line& operator=(const ray_line&) = delete;
};

struct tracker_guard {
    QTP_ray_hit_callback* handle = nullptr;
    ~tracker_guard()
    {
        if (handle != nullptr) QTP_nearest_hit_free(&handle);
    }
};

}  // namespace

int DIS_classify_point_by_ray(DIS_ray_verdict* result, vector point, FACE_s* first, int kind, DIS_face_iterator next,
                              int mark)
{
    *result = DIS_ray_verdict{verdict_undecided, nullptr, nullptr, null_vector};
    const component c{first, kind, next, mark};
    DS_traverse_scope tried;
    if (!tried.claimed()) return result->code;
    tracker_guard tracker;
    bool fired = false;
    int code = verdict_undecided;
    for (;;) {
        FACE_s* face = choose_face(c, tried.bit());
        if (face == nullptr) {
            code = fired ? verdict_undecided : 1;
            break;
        }
        DS_traverse_set(reinterpret_cast<node*>(face), tried.bit());
        svec target{};
        if (QTP_interior_point_of_face(&target, face) != 1) {
            code = fired ? verdict_undecided : 1;
            break;
        }
        const vector d = target.pvec - point;
        const double length = std::sqrt(dot(d, d));
        if (length <= RES_linear()) {
            // The point is the face's own interior point: no ray to fire.
            code = 3;
            result->answer_entity = result->best_entity = reinterpret_cast<node*>(face);
            result->best_point = point;
            break;
        }
        ray_line ray(point, target.pvec, length);
        QTP_nearest_hit_init(&tracker.handle, point, verdict_undecided);
        fired = true;
        if (QTP_nearest_hit_fire(tracker.handle, &ray.start, &ray.end, nullptr, first, kind, next, mark) != 0)
            continue;
        node* answer = nullptr;
        node* best = nullptr;
        vector hit = null_vector;
        code = QTP_nearest_hit_result(&answer, &best, &hit, tracker.handle);
        if (code == verdict_undecided) continue;
        result->answer_entity = answer;
        result->best_entity = best;
        result->best_point = hit;
        break;
    }
    unmark_component(c, tried.bit());
    tried.end();
    result->code = code;
    return code;
}
