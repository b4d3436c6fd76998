// NURBS data for the B-spline tests (see bge_test_data.h).
#include "tests/kernel/maths/bge_test_data.h"

#include "kernel/maths/bge.h"

#include <cstdint>

// Turns plain tables of knots, multiplicities and vertex values into NURBS curve and surface
// nodes, and moves such nodes to permanent storage. The builders size the arrays from the table
// lengths, fill the counts and arrays, and classify the knots last. They do not check the tables,
// so a test can build unsound data on purpose. A multiplicity table shorter than its knot table
// would be read past its end.
tag bge_test_make_permanent(void* n)
{
    switch (DS_node_type(n)) {
    case NURBS_CURVE_nt:
        BGE_make_nurbs_curve_permanent(static_cast<NURBS_CURVE_s*>(n));
        break;
    case NURBS_SURF_nt:
        BGE_make_nurbs_surf_permanent(static_cast<NURBS_SURF_s*>(n));
        break;
    default:
        DS_make_permanent(static_cast<node*>(n));
        break;
    }
    return DS_tag_of_node(n);
}

NURBS_CURVE_s* bge_test_curve(int degree, int vertex_dim, bool rational, const bge_test_knots& k,
                              const std::vector<double>& vertices, bool periodic)
{
    const int n_knots = static_cast<int>(k.knots.size());
    NURBS_CURVE_s* c = BGE_create_nurbs_curve(static_cast<int>(vertices.size()), n_knots);
    c->degree = static_cast<std::int16_t>(degree);
    c->vertex_dim = static_cast<std::int16_t>(vertex_dim);
    // The count comes from the table length, so 15 values of dimension 3 give 5 vertices. A
    // vertex_dim of 0 would divide by zero.
    c->n_vertices = static_cast<std::int16_t>(vertices.size() / vertex_dim);
    c->n_knots = static_cast<std::int16_t>(n_knots);
    c->rational = rational;
    c->periodic = periodic;
    for (int i = 0; i < n_knots; ++i) {
        c->knots->knots[i] = k.knots[i];
        c->knot_mult->mult[i] = static_cast<BGE_mult>(k.mults[i]);
    }
    for (std::size_t i = 0; i < vertices.size(); ++i) c->bspline_vertices->vertices[i] = vertices[i];
    // This must follow the filling loop, because the classification reads the knots and
    // multiplicities just stored.
    c->knot_type = static_cast<unsigned char>(BGE_classify_knots(degree, n_knots, c->knots->knots, c->knot_mult->mult));
    return c;
}

NURBS_SURF_s* bge_test_surf(int u_degree, int v_degree, int vertex_dim, bool rational, const bge_test_knots& u,
                            const bge_test_knots& v, const std::vector<double>& vertices)
{
    const int nu = static_cast<int>(u.knots.size());
    const int nv = static_cast<int>(v.knots.size());
    NURBS_SURF_s* s = BGE_create_nurbs_surf(static_cast<int>(vertices.size()), nu, nv);
    s->u_degree = static_cast<std::int16_t>(u_degree);
    s->v_degree = static_cast<std::int16_t>(v_degree);
    s->vertex_dim = static_cast<std::int16_t>(vertex_dim);
    s->rational = rational;
    s->n_u_knots = static_cast<std::int16_t>(nu);
    s->n_v_knots = static_cast<std::int16_t>(nv);
    int sum_u = 0;
    int sum_v = 0;
    for (int i = 0; i < nu; ++i) {
        s->u_knots->knots[i] = u.knots[i];
        s->u_knot_mult->mult[i] = static_cast<BGE_mult>(u.mults[i]);
        sum_u += u.mults[i];
    }
    for (int i = 0; i < nv; ++i) {
        s->v_knots->knots[i] = v.knots[i];
        s->v_knot_mult->mult[i] = static_cast<BGE_mult>(v.mults[i]);
        sum_v += v.mults[i];
    }
    // The vertex counts follow from the knots, not from the vertex table: multiplicities 2, 1, 2
    // at degree 1 give 5 - 1 - 1 = 3 vertices in u.
    s->n_u_vertices = static_cast<std::int16_t>(sum_u - u_degree - 1);
    s->n_v_vertices = static_cast<std::int16_t>(sum_v - v_degree - 1);
    for (std::size_t i = 0; i < vertices.size(); ++i) s->bspline_vertices->vertices[i] = vertices[i];
    s->u_knot_type = static_cast<unsigned char>(BGE_classify_knots(u_degree, nu, s->u_knots->knots, s->u_knot_mult->mult));
    s->v_knot_type = static_cast<unsigned char>(BGE_classify_knots(v_degree, nv, s->v_knots->knots, s->v_knot_mult->mult));
    return s;
}
