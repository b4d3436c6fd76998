// The point records of curves and surfaces: makers that fill a cvec,
// tol_cvec or svec in place, or a new one in work memory of the calling
// thread's current temporary frame. They copy their arguments verbatim: no
// normalisation, no validation, no null checks.
#include "kernel/geometry/qcu.h"

#include "kernel/geometry/qsu.h"

cvec* QCU_set_cvec(cvec* out, node* curve, vector pvec, double t)
{
    out->curve = curve;
    out->pvec = pvec;
    out->t = t;
    return out;
}

tol_cvec* QCU_set_tol_cvec(tol_cvec* out, node* curve, vector pvec, double t, double tol, vector cntr)
{
    out->curve = curve;
    out->pvec = pvec;
    out->t = t;
    out->tol = tol;
    out->cntr = cntr;
    return out;
}

svec* QCU_set_svec(svec* out, node* surface, vector pvec, double u, double v)
{
    out->surface = surface;
    out->pvec = pvec;
    out->u = u;
    out->v = v;
    return out;
}

cvec* QCU_new_cvec(node* curve, vector pvec, double t)
{
    auto* c = static_cast<cvec*>(DS_alloc(static_cast<int>(sizeof(cvec)), 2, nullptr));
    return QCU_set_cvec(c, curve, pvec, t);
}

svec* QCU_new_svec(node* surface, vector pvec, double u, double v)
{
    auto* s = static_cast<svec*>(DS_alloc(static_cast<int>(sizeof(svec)), 2, nullptr));
    return QCU_set_svec(s, surface, pvec, u, v);
}
