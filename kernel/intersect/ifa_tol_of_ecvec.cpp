// IFA_TOL_OF_ECVEC: the tolerance of an interval end, and the chaining of
// finished intervals and segments onto their faces (ephemeral `IFA_face`,
// kind 24) and edges (ephemeral `IFA_edge`, kind 25).
//
// Invariants: an ephemeral is made zeroed on first need and then only
// grows; a chain's count is the number of records pushed on it; only ends
// with a halfedge and no vertex are chained on an edge.
#include "kernel/intersect/ifa.h"

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/maths/res.h"

#include <algorithm>

namespace {

double half_resolution() { return 0.5 * RES_linear(); }

// The larger of two tolerances, a null one counting as absent.
double larger(double a, double b)
{
    if (!IFA__is_set(a)) return b;
    if (!IFA__is_set(b)) return a;
    return std::max(a, b);
}

}  // namespace

double IFA_tol_of_ecvec(const IFA_e* ecvec)
{
    double d = NULL_DOUBLE;
    if (ecvec->vertex != nullptr)
        d = ecvec->vertex->tolerance;
    else if (ecvec->halfedge != nullptr && ecvec->halfedge->edge != nullptr)
        d = ecvec->halfedge->edge->tolerance;

    const IFA_i* interval = ecvec->interval;
    if (interval != nullptr) {
        if (IFA__is_set(interval->curve_tolerance) && interval->curve_tolerance > half_resolution())
            d = larger(d, interval->curve_tolerance);
        if (const IFA_s* segment = interval->segment; segment != nullptr) {
            const IFA_i* partner = segment->first == interval ? segment->second : segment->first;
            if (partner == nullptr)
                ERR_report("IFA", "IFA_TOL_OF_ECVEC", "IFA_tol_of_ecvec", ERR_exception, 0,
                           "Segment has null interval: $IFA_s", segment);
            const IFA_e* other = interval->upper == ecvec ? partner->upper : partner->lower;
            double g = d;
            if (other != nullptr && other->vertex != nullptr)
                g = larger(d, IFA__tolerance_or(other->vertex->tolerance, IFA__half_precision()));
            else if (other != nullptr && other->halfedge != nullptr && other->halfedge->edge != nullptr)
                g = larger(d, IFA__tolerance_or(other->halfedge->edge->tolerance, IFA__half_precision()));
            const double pct = partner->curve_tolerance;
            if (IFA__is_set(pct) && pct > half_resolution() && (!IFA__is_set(g) || g < pct))
                d = pct;
            else
                d = g;
        }
    }
    if (!IFA__is_set(d) || (IFA__is_set(ecvec->tolerance) && ecvec->tolerance > d)) d = ecvec->tolerance;
    return IFA__is_set(d) ? d : half_resolution();
}

double IFA__ecvec_tol(const IFA_problem_t* problem, const IFA_e* ecvec)
{
    double d = half_resolution();
    if (ecvec->vertex != nullptr)
        d = IFA__tolerance_or(ecvec->vertex->tolerance, IFA__half_precision());
    else if (ecvec->halfedge != nullptr && ecvec->halfedge->edge != nullptr)
        d = IFA__tolerance_or(ecvec->halfedge->edge->tolerance, IFA__half_precision());
    d = larger(d, problem->tolerance);
    d = larger(d, ecvec->tolerance);
    return larger(d, ecvec->interval_ctol);
}

// ---------------------------------------------------------------------------
// Chaining. No worker threads run here, so the chaining lock is never taken.
// ---------------------------------------------------------------------------

IFA_face* IFA__face_chain(FACE_s* face, bool make)
{
    auto* chain = static_cast<IFA_face*>(DS_find_ephemeral(face, IFA_face_ephemeral_kind));
    if (chain == nullptr && make) {
        chain = static_cast<IFA_face*>(DS_alloc(static_cast<int>(sizeof(IFA_face)), 2, nullptr));
        DS_attach_ephemeral(face, chain, IFA_face_ephemeral_kind);
    }
    return chain;
}

IFA_edge* IFA__edge_chain(EDGE_s* edge, bool make)
{
    auto* chain = static_cast<IFA_edge*>(DS_find_ephemeral(edge, IFA_edge_ephemeral_kind));
    if (chain == nullptr && make) {
        chain = static_cast<IFA_edge*>(DS_alloc(static_cast<int>(sizeof(IFA_edge)), 2, nullptr));
        DS_attach_ephemeral(edge, chain, IFA_edge_ephemeral_kind);
    }
    return chain;
}

void IFA__append_to_edge_list(EDGE_s* edge, IFA_i* interval)
{
    IFA_edge* chain = IFA__edge_chain(edge, true);
    if (chain->intervals == nullptr) {
        // Made on first need, maybe in a later frame than the record: it
        // moves to the record's frame so that it lives as long.
        chain->intervals = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_reincarnate(chain->intervals, false, reinterpret_cast<node*>(chain));
    }
    LIS_append_pointer(chain->intervals, interval);
}

namespace {

// Every chain may take every interval in this system.
bool IFA__may_chain(FACE_s*, IFA_i*) { return true; }

}  // namespace

void IFA__chain_ecvec_to_edge(IFA_e* ecvec)
{
    if (ecvec == nullptr || ecvec->halfedge == nullptr || ecvec->vertex != nullptr) return;
    EDGE_s* edge = ecvec->halfedge->edge;
    if (edge == nullptr) return;
    IFA_edge* chain = IFA__edge_chain(edge, true);
    ecvec->next_on_edge = chain->head;
    chain->head = ecvec;
    ++chain->count;
}

void IFA__chain_interval_to_face(FACE_s* face, IFA_i* interval)
{
    IFA_face* chain = IFA__face_chain(face, true);
    interval->next_on_face = chain->head;
    chain->head = interval;
    ++chain->count;
    interval->chained = 1;
    IFA__chain_ecvec_to_edge(interval->lower);
    IFA__chain_ecvec_to_edge(interval->upper);
    const IFA_e* lower = interval->lower;
    const bool lower_on_edge = lower != nullptr && lower->halfedge != nullptr && lower->halfedge->edge != nullptr;
    if (lower_on_edge && (interval->type == IFA_on_edge || interval->type == IFA_point))
        IFA__append_to_edge_list(lower->halfedge->edge, interval);
}

bool IFA_chain_interval(FACE_s* face, IFA_i* interval)
{
    if (IFA__may_chain(face, interval)) IFA__chain_interval_to_face(face, interval);
    return true;
}

bool IFA_chain_segment(IFA_s** head, IFA_s* segment)
{
    const bool may = IFA__may_chain(segment->first_face, segment->first) &&
                     IFA__may_chain(segment->second_face, segment->second);
    segment->next = *head;
    *head = segment;
    if (may) {
        if (segment->first != nullptr) IFA__chain_interval_to_face(segment->first->face, segment->first);
        if (segment->second != nullptr) IFA__chain_interval_to_face(segment->second->face, segment->second);
    }
    segment->chained = 1;
    return true;
}
