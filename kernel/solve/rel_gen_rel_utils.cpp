// Tests and writers shared by the two- and three-surface relations: short
// vectors and close points, the rule that holds an unknown whose
// derivative has vanished, and the packed Jacobian whose rows have one
// entry per free unknown.
//
// Invariant: after `REL__apply_hold_rule` F counts the unknowns not held,
// and F = U with nothing held when every unknown would have been held.
#include "kernel/solve/rel.h"

#include "kernel/maths/res.h"

#include <cmath>

vector REL__zeroed(vector v)
{
    return {std::fabs(v.x) < RES_small ? 0.0 : v.x, std::fabs(v.y) < RES_small ? 0.0 : v.y,
            std::fabs(v.z) < RES_small ? 0.0 : v.z};
}

bool REL__short_vector(vector v)
{
    const vector z = REL__zeroed(v);
    return dot(z, z) <= RES_linear_squared();
}

bool REL__close_points(vector a, vector b) { return REL__short_vector(a - b); }

void REL__apply_hold_rule(REL_gen_header* header, const vector* derivatives)
{
    const int U = header->unknowns;
    header->free_unknowns = U;
    header->some_held = false;
    for (int i = 0; i < U; ++i) REL__hold_if_degenerate(header, derivatives[i], i);
    if (header->free_unknowns == 0) {
        for (bool& h : header->held) h = false;
        header->some_held = false;
        header->free_unknowns = U;
    }
}

void REL__write_jacobian_row(REL_gen_workspace* ws, const REL_gen_header* header, int row, const double* entries)
{
    const int F = header->free_unknowns;
    double* J = ws->jacobian + row * F;
    int column = 0;
    for (int i = 0; i < header->unknowns && column < F; ++i)
        if (!header->held[i]) J[column++] = entries[i];
}
