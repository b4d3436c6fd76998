// CNS_APPROX_CURVE: a curve over [t0, t1] as a tree of Bezier segments
// within a distance tolerance.
//
// The tree lives over the local parameter s in [0, 1], the curve parameter
// being t = (1 - s) t0 + s t1. A leaf is straight (type 0, order 2, through
// curve points) or a cubic Hermite span (type 1, order 4, from points and
// first derivatives). Each pass walks the tree and tests every new leaf at
// s = 1/2, 1/3 and 2/3 of its range; a leaf that fails is replaced by a
// super segment holding its two halves, tested in the next pass. A
// periodic curve is split unconditionally in its first pass (two passes
// for straight segments), so that no segment spans the whole period.
//
// Invariants: a leaf's `t_length` is -1 until it is tested and +1 after it
// passed; within a pass the last super segment visited is the parent of
// the leaf being tested, so a replaced leaf is always found through it;
// the replaced leaf is freed only once the walk has left it. Everything is
// made after a temporary mark and cleared back to it on failure, an unwind
// included.
#include "kernel/construct/cns.h"

#include "kernel/data/gds_copy.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_APPROX_CURVE";
constexpr int max_passes = 18;

node* as_node(void* p) { return static_cast<node*>(p); }

struct CNS_approx_context {
    bool* split;
    node* curve;
    double t0;
    double t1;
    double tolerance_squared;
    double deviation_squared;
    SUPER_SEGMENT_s* last_super;
    node* root;
    int type;
    bool force_split;
    node* replaced;  // the leaf replaced in this walk, freed once the walk has left it
};

// The curve's point (and, with `derivative`, its first derivative) at t;
// false when it does not evaluate.
bool curve_point(vector* point, vector* derivative, node* curve, double t)
{
    vector values[2] = {null_vector, null_vector};
    cvec c{};
    const int status = QCU_cvec_at_parm(&c, values, derivative != nullptr ? 1 : 0, t, curve);
    if (status < 0 || status > 3) return false;
    *point = values[0];
    if (derivative != nullptr) *derivative = values[1];
    return true;
}

void put(double* vertices, int i, vector p)
{
    vertices[3 * i] = p.x;
    vertices[3 * i + 1] = p.y;
    vertices[3 * i + 2] = p.z;
}

vector get(const double* vertices, int i) { return {vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]}; }

BASIC_SEGMENT_s* new_leaf(const double* vertices, int order)
{
    BASIC_SEGMENT_s* leaf = GDS_create_basic_segment(3, order, vertices, DS_temporary);
    leaf->t_length = -1.0;
    return leaf;
}

// The point of a leaf at local parameter x.
vector leaf_point(const BASIC_SEGMENT_s* leaf, int type, double x)
{
    if (type == 0) return (1.0 - x) * get(leaf->bezier_vertices, 0) + x * get(leaf->bezier_vertices, 1);
    double out[3];
    BGE_bezier_eval(out, x, leaf->bezier_vertices, 4, 0, 3, nullptr);
    return {out[0], out[1], out[2]};
}

void release_replaced(CNS_approx_context* ctx)
{
    if (ctx->replaced == nullptr) return;
    GDS_delete_node(ctx->replaced);
    ctx->replaced = nullptr;
}

int process_segment(node* segment, double s_start, double s_end, int, int, void* data)
{
    auto* ctx = static_cast<CNS_approx_context*>(data);
    release_replaced(ctx);
    if (DS_node_type(segment) == SUPER_SEGMENT_nt) {
        ctx->last_super = reinterpret_cast<SUPER_SEGMENT_s*>(segment);
        return 1;
    }
    if (DS_node_type(segment) != BASIC_SEGMENT_nt) return 0;
    auto* leaf = reinterpret_cast<BASIC_SEGMENT_s*>(segment);
    if (leaf->t_length >= 0.0) return 1;
    if (ctx->type != 0 && ctx->type != 1) {
        ERR_report(module_name, file_label, "process_segment", ERR_mild_interface, 0, "Unknown approximation type");
        return 0;
    }

    const double L = (s_end - s_start) * (ctx->t1 - ctx->t0);
    const double T = ctx->t0 + s_start * (ctx->t1 - ctx->t0);
    if (!ctx->force_split) {
        leaf->t_length = -leaf->t_length;
        bool passed = true;
        double worst = 0.0;
        for (const double x : {0.5, 1.0 / 3.0, 2.0 / 3.0}) {
            vector p{};
            if (!curve_point(&p, nullptr, ctx->curve, T + x * L)) return 0;
            const vector d = p - leaf_point(leaf, ctx->type, x);
            const double deviation = dot(d, d);
            if (deviation >= ctx->tolerance_squared) {
                passed = false;
                break;
            }
            if (deviation > worst) worst = deviation;
        }
        if (passed) {
            if (worst > ctx->deviation_squared) ctx->deviation_squared = worst;
            return 1;
        }
    }

    vector m{}, dm{};
    if (!curve_point(&m, ctx->type == 1 ? &dm : nullptr, ctx->curve, T + L / 2)) return 0;
    node* halves[2] = {nullptr, nullptr};
    if (ctx->type == 0) {
        double first[6], second[6];
        put(first, 0, get(leaf->bezier_vertices, 0));
        put(first, 1, m);
        put(second, 0, m);
        put(second, 1, get(leaf->bezier_vertices, 1));
        halves[0] = as_node(new_leaf(first, 2));
        halves[1] = as_node(new_leaf(second, 2));
    } else {
        const double* p = leaf->bezier_vertices;
        const double h = L / 6;
        double first[12], second[12];
        put(first, 0, get(p, 0));
        put(first, 1, 0.5 * (get(p, 0) + get(p, 1)));
        put(first, 2, m - h * dm);
        put(first, 3, m);
        put(second, 0, m);
        put(second, 1, m + h * dm);
        put(second, 2, 0.5 * (get(p, 2) + get(p, 3)));
        put(second, 3, get(p, 3));
        halves[0] = as_node(new_leaf(first, 4));
        halves[1] = as_node(new_leaf(second, 4));
    }
    SUPER_SEGMENT_s* super = GDS_create_super_segment(halves[0], halves[1], 0.5 * (s_start + s_end), DS_temporary);
    super->t_length = NULL_DOUBLE;
    if (ctx->last_super == nullptr) ctx->root = as_node(super);
    else if (ctx->last_super->first == segment) ctx->last_super->first = as_node(super);
    else ctx->last_super->last = as_node(super);
    *ctx->split = true;
    ctx->replaced = segment;
    return 1;
}

// Clears everything made since the mark unless the tree is handed out.
class approximation_frame {
public:
    approximation_frame() : mark_(DS_temp_mark()) {}
    ~approximation_frame()
    {
        if (!kept_) DS_temp_clear(mark_);
    }
    approximation_frame(const approximation_frame&) = delete;
    approximation_frame& operator=(const approximation_frame&) = delete;
    void keep() { kept_ = true; }

private:
    node* mark_;
    bool kept_ = false;
};

}  // namespace

int CNS_approx_curve(node** tree, double* deviation, node* curve, double t0, double t1, double tolerance, int type)
{
    *tree = nullptr;
    *deviation = NULL_DOUBLE;
    QCU_p_space_class p_space{};
    QCU_classify_p_space(&p_space, curve);
    if (t0 == NULL_DOUBLE) {
        if (p_space.start == 3 || p_space.end == 3) return 1;
        t0 = p_space.range.low;
        t1 = p_space.range.high;
    }
    int forced_passes = p_space.start == 0 ? (type == 0 ? 2 : 1) : 0;

    approximation_frame frame;
    vector p0{}, p1{}, d0{}, d1{};
    if (!curve_point(&p0, type == 1 ? &d0 : nullptr, curve, t0) ||
        !curve_point(&p1, type == 1 ? &d1 : nullptr, curve, t1)) {
        ERR_report(module_name, file_label, "CNS_approx_curve", ERR_mild_interface, 0,
                   "Evaluator error at curve end point");
        return 2;
    }
    if (type != 0 && type != 1) {
        ERR_report(module_name, file_label, "CNS_approx_curve", ERR_mild_interface, 0, "Unknown approximation type");
        return 2;
    }
    double vertices[12];
    if (type == 0) {
        put(vertices, 0, p0);
        put(vertices, 1, p1);
    } else {
        const double third = (t1 - t0) / 3;
        put(vertices, 0, p0);
        put(vertices, 1, p0 + third * d0);
        put(vertices, 2, p1 - third * d1);
        put(vertices, 3, p1);
    }

    bool split = false;
    CNS_approx_context ctx{&split,  curve,   t0,   t1,    tolerance * tolerance, 0.0,
                           nullptr, nullptr, type, false, nullptr};
    ctx.root = as_node(new_leaf(vertices, type == 0 ? 2 : 4));
    for (int pass = 0; pass < max_passes; ++pass) {
        split = false;
        ctx.force_split = forced_passes > 0;
        if (forced_passes > 0) --forced_passes;
        ctx.last_super = nullptr;
        const int walked = QCU_all_segs_do(ctx.root, 0, 0, 0.0, 1.0, process_segment, &ctx);
        release_replaced(&ctx);
        if (walked != 1) return 2;
        if (!split) break;
    }
    if (split) return 4;
    frame.keep();
    *tree = ctx.root;
    *deviation = AGA_sqrt(ctx.deviation_squared);
    return 0;
}
