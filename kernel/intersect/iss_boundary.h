// The boundary data of the phased surface/surface method, shared between
// its source files: what one sweep over the boundaries of a region carries,
// and the hit and corner classification the makers share. Not for use
// outside the boundary-data files.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/intersect/ics.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/iss.h"

// One sweep over the boundaries of the region of `surface` against `other`.
// `blend` selects the blended-edge rules of the hit and corner
// classification (boundary acceptance only after a failed region test,
// clean flag left alone at a branching corner, a tangential hunt accepted).
struct ISS2_sweep {
    ISS2_bdry_pvec** bdry_points;
    ISS2_bdry_curve** bdry_curves;
    ISS_svec_pair** point_list;
    ISS_supp_data* terminators;
    ISS2_corner_state* corner;
    ISS_stack* stack;
    node* surface;
    node* other;
    bool blend;
    interval u_range;
    interval v_range;
};

// Deletes, on leaving its scope, the nodes registered with it.
class ISS2_node_deleter {
public:
    ISS2_node_deleter() = default;
    ISS2_node_deleter(const ISS2_node_deleter&) = delete;
    ISS2_node_deleter& operator=(const ISS2_node_deleter&) = delete;
    ~ISS2_node_deleter()
    {
        for (int i = count_ - 1; i >= 0; --i)
            if (nodes_[i] != nullptr) GDS_delete_node(nodes_[i]);
    }
    void add(node* n)
    {
        if (n != nullptr && count_ < capacity) nodes_[count_++] = n;
    }
    // Forgets a node deleted or replaced by the caller.
    void forget(node* n)
    {
        for (int i = 0; i < count_; ++i)
            if (nodes_[i] == n) nodes_[i] = nullptr;
    }

private:
    static constexpr int capacity = 8;
    node* nodes_[capacity]{};
    int count_ = 0;
};

// Within the stack's linear tolerance (coordinate differences below the
// tiny threshold taken as 0).
inline bool ISS2_within(const ISS_stack* stack, vector a, vector b) { return ISS__points_coincide(a, b, stack->linear); }

// The top frame's clean flag cleared.
inline void ISS2_dirty(ISS_stack* stack)
{
    if (stack->top != nullptr) stack->top->clean_flag = 0;
}

// A new svec in work memory.
svec* ISS2_new_svec(node* surface, vector p, double u, double v);

// Whether (low, high) differ by at most the angular precision relative to
// `length` (1000 angular precisions when the length is null).
bool ISS2_zero_width(double low, double high, double length);

// The isoparameter boundary at constant v (u running) or constant u, the
// node in the top frame's result storage, into the two given cvecs; both
// null when the constant is null or no curve is made. The reversed forms
// flip the curve and exchange its ends (none made when `skip`).
bounded_curve ISS2_bdry_curve_const_v(ISS_stack* stack, node* surface, double u_lo, double u_hi, double v,
                                      cvec* start, cvec* end);
bounded_curve ISS2_bdry_curve_const_u(ISS_stack* stack, node* surface, double u, double v_lo, double v_hi,
                                      cvec* start, cvec* end);
bounded_curve ISS2_reversed_bdry_curve_const_v(ISS_stack* stack, node* surface, double u_lo, double u_hi, double v,
                                               cvec* start, cvec* end, bool skip);
bounded_curve ISS2_reversed_bdry_curve_const_u(ISS_stack* stack, node* surface, double u, double v_lo,
                                               double v_hi, cvec* start, cvec* end, bool skip);

// Hits of the contact line at v = b / 2 of a blended edge (boundary b, 0
// or 2), found from its spine over [u_lo, u_hi] against a fake blend bound
// of the other surface: an `ICS_intersect_t` (5 when the spine lies in the
// bound). The corner cvecs of the contact line, curve-less, go to `start`
// and `end`. Every fake node is deleted before return.
int ISS2_contact_line_hits(ICS_results* hits, cvec* start, cvec* end, BLENDED_EDGE_s* blend, node* other, int b,
                           double u_lo, double u_hi, box region_box);

// The hits of the bounded boundary curve with the other surface inside the
// box (clipped to the curve's box): an `ICS_intersect_t`.
int ISS2_intersect_with_other(ICS_results* hits, cvec* start, cvec* end, node* other, box b, int extend,
                              const interval* u_range, const interval* v_range);

// Hands the hits of boundary `index` (from `start` to `end`) to the hit
// classification, start hits first, or appends the boundary to the
// sweep's boundary curves when it lies in the other surface (code 2); true
// for code 2.
bool ISS2_process_bdry_hits(const ISS2_sweep& sweep, int code, ICS_results* hits, int index, cvec* start,
                            cvec* end);

// Classifies one hit of boundary `index`, appending at most one boundary
// point. The parametric rules decide the ends by distance; the blend rules
// take `at_start` and `at_end` as given.
void ISS2_process_intersection(const ISS2_sweep& sweep, ICS_results* hit, int index, cvec* start, cvec* end,
                               bool at_start, bool at_end);

// The raw entry/exit code of a transversal crossing (0, 1), 2 for a
// touching that the clean frame accepts, else 3.
int ISS2_classify_bdry_crossing(ISS_stack* stack, const ICS_results* hit, svec* s, int index);

// Classifies the corner of a silhouette sweep where silhouette points A
// and B (each with its boundary's cvecs) meet; `s` the svec of the point
// being processed on the silhouette surface. True when a boundary point is
// to be made with `*code`.
bool ISS2_process_silh_corner(int* code, ISS2_bdry_pvec** points, ISS_svec_pair** point_list,
                              ISS_supp_data* terminators, ISS2_corner_state* corner, ISS_stack* stack, node* surface,
                              node* silhouette, ISS_silh_point* a, cvec* a_start, cvec* a_end, ISS_silh_point* b,
                              cvec* b_start, cvec* b_end, svec* s);

// Whether the hit is a clear crossing of the other surface.
bool ISS2_is_clean_crossing(const ISS_stack* stack, const ICS_results* hit);
