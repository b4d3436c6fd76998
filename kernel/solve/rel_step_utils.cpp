// The step of the general relaxation solver: the Newton step of the
// current linearisation (least squares when there are more equations than
// free unknowns), its class by model-space length, and the fall-backs for
// an unusable step: singular recovery, the steepest-descent fall-back and
// the final checked small step.
//
// Invariants:
// - the unknowns move by minus the step;
// - a held unknown's step is 0;
// - no product or sum of squares overflows: a product beyond 1e36 is
//   replaced by 1e36 with the warning "overflow $f $f", a sum with a
//   component beyond 1e18 is 1e36;
// - at most four steepest-descent fall-backs are taken in one solve.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* file_label = "REL_STEP_UTILS";
constexpr int descent_limit = 4;

// Spreads the first F values of `step` over the U unknowns, held ones 0.
void spread_over_unknowns(double* step, const REL_gen_header* header)
{
    double free_values[REL_max_unknowns];
    std::copy(step, step + header->free_unknowns, free_values);
    int k = 0;
    for (int i = 0; i < header->unknowns; ++i) step[i] = header->held[i] ? 0.0 : free_values[k++];
}

}  // namespace

double REL__guarded_product(double a, double b, const char* routine)
{
    const double fa = std::fabs(a);
    const double fb = std::fabs(b);
    if ((fa > 1.0 && fb > RES_huge / fa) || (fb > 1.0 && fa > RES_huge / fb)) {
        ERR_report("REL", file_label, routine, ERR_warning, 0, "overflow $f $f", a, b);
        return RES_huge;
    }
    return a * b;
}

double REL__sum_of_squares(const double* values, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        if (std::fabs(values[i]) > RES_large) return RES_huge;
        sum += values[i] * values[i];
    }
    return sum;
}

REL_step REL__classify_step(const double* step, const REL_cu_parm_data* parms, int n)
{
    const double small_limit = 0.5 * RES_linear();
    const double huge_limit = RES_ten_size();
    int small = 0;
    for (int i = 0; i < n; ++i) {
        const REL_parm_entry& e = parms->parm[i];
        if (e.step_limited && std::fabs(step[i]) > e.step_limit) return huge_step;
        const double d = std::fabs(step[i] * e.scale);
        if (d > huge_limit) return huge_step;
        if (d <= small_limit) ++small;
    }
    return small == n ? small_step : valid_step;
}

REL_step REL__solve_step(double* solution, const double* matrix, const double* right, int n,
                         const REL_cu_parm_data* parms)
{
    if (!MAT_solve_linear_system(solution, matrix, right, n, 1)) return infinite_step;
    return REL__classify_step(solution, parms, n);
}

REL_step REL__expand_step(REL_gen_workspace* ws, REL_gen_header* header, const REL_cu_parm_data* parms)
{
    const REL_step cls = REL__classify_step(ws->step, parms, header->free_unknowns);
    if ((cls == small_step || cls == valid_step) && header->some_held) spread_over_unknowns(ws->step, header);
    return cls;
}

double REL__steepest_descent(double* step, const double* matrix, const double* right, int rows, int columns)
{
    const char* routine = "REL__steepest_descent";
    double g[REL_max_unknowns];
    for (int j = 0; j < columns; ++j) {
        g[j] = 0.0;
        for (int i = 0; i < rows; ++i) g[j] += REL__guarded_product(matrix[i * columns + j], right[i], routine);
    }
    double h[REL_max_equations];
    for (int i = 0; i < rows; ++i) {
        h[i] = 0.0;
        for (int j = 0; j < columns; ++j) h[i] += REL__guarded_product(matrix[i * columns + j], g[j], routine);
    }
    const double G = REL__sum_of_squares(g, columns);
    const double H = REL__sum_of_squares(h, rows);
    const double factor = H != 0.0 && (H >= 1.0 || H * RES_huge > G) ? G / H : 1.0;
    for (int j = 0; j < columns; ++j) step[j] = REL__guarded_product(factor, g[j], routine);
    return factor;
}

void REL__remove_dependent_rows(double* matrix, double* right, int* rows, int columns)
{
    int kept = 0;
    for (int i = 0; i < *rows; ++i) {
        const double* row = matrix + i * columns;
        bool dependent = false;
        for (int k = 0; k < kept && !dependent; ++k) {
            const double* other = matrix + k * columns;
            bool proportional = true;
            bool have_ratio = false;
            double ratio = 0.0;
            for (int j = 0; j < columns && proportional; ++j) {
                const bool a_small = std::fabs(row[j]) <= RES_relative;
                const bool b_small = std::fabs(other[j]) <= RES_relative;
                if (a_small && b_small) continue;
                if (a_small != b_small) {
                    proportional = false;
                    break;
                }
                const double r = row[j] / other[j];
                if (!have_ratio) {
                    ratio = r;
                    have_ratio = true;
                } else if (!RES_equal_relative(r, ratio)) {
                    proportional = false;
                }
            }
            dependent = proportional;
        }
        if (dependent) continue;
        if (kept != i) {
            std::copy(row, row + columns, matrix + kept * columns);
            right[kept] = right[i];
        }
        ++kept;
    }
    *rows = kept;
}

void REL__general_inverse(double* normal, double* normal_right, int* rows, double* matrix, int columns,
                          double* right, bool remove)
{
    const char* routine = "REL__general_inverse";
    if (remove && columns > 1) REL__remove_dependent_rows(matrix, right, rows, columns);
    for (int a = 0; a < columns; ++a) {
        for (int b = 0; b < columns; ++b) {
            double sum = 0.0;
            for (int i = 0; i < *rows; ++i)
                sum += REL__guarded_product(matrix[i * columns + a], matrix[i * columns + b], routine);
            normal[a * columns + b] = sum;
        }
        double sum = 0.0;
        for (int i = 0; i < *rows; ++i) sum += REL__guarded_product(matrix[i * columns + a], right[i], routine);
        normal_right[a] = sum;
    }
}

bool REL__freeze_unknowns(REL_step* cls, REL_gen_workspace* ws, REL_gen_header* header,
                          const REL_cu_parm_data* parms)
{
    if (header->some_held) spread_over_unknowns(ws->step, header);
    int frozen = 0;
    for (int i = 0; i < header->unknowns; ++i) {
        if (!parms->parm[i].freeze_on_huge_step) continue;
        ws->step[i] = 0.0;
        ++frozen;
    }
    if (frozen == header->unknowns) return false;
    *cls = REL__classify_step(ws->step, parms, header->free_unknowns);
    return *cls == small_step || *cls == valid_step;
}

REL_step REL__descent_fallback(REL_gen_workspace* ws, REL_gen_header* header, const double* matrix,
                               const double* right, int n, const REL_cu_parm_data* parms)
{
    if (header->equations == 1 || ws->descent_count >= descent_limit) return huge_step;
    ++ws->descent_count;
    REL_step cls = huge_step;
    if (REL__freeze_unknowns(&cls, ws, header, parms)) return cls;
    REL__steepest_descent(ws->step, matrix, right, n, header->free_unknowns);
    return REL__expand_step(ws, header, parms);
}

REL_step REL__singular_recovery(REL_gen_workspace* ws, REL_gen_header* header, const REL_cu_parm_data* parms)
{
    if (header->equations == 1) return infinite_step;
    const int F = header->free_unknowns;
    double jacobian[REL_max_equations * REL_max_unknowns];
    double residues[REL_max_equations];
    std::copy(ws->jacobian, ws->jacobian + header->equations * F, jacobian);
    std::copy(ws->residues, ws->residues + header->equations, residues);
    double normal[REL_max_unknowns * REL_max_unknowns];
    double normal_right[REL_max_unknowns];
    int rows = header->equations;
    REL__general_inverse(normal, normal_right, &rows, jacobian, F, residues, true);

    REL_step cls = REL__solve_step(ws->step, normal, normal_right, F, parms);
    switch (cls) {
    case small_step: return REL__expand_step(ws, header, parms);
    case infinite_step:
        REL__steepest_descent(ws->step, normal, normal_right, F, F);
        return REL__expand_step(ws, header, parms);
    case valid_step: REL__expand_step(ws, header, parms); return valid_step;
    case huge_step:
    default:
        cls = REL__descent_fallback(ws, header, normal, normal_right, F, parms);
        ws->huge = true;
        return cls;
    }
}

namespace {

// The step of the current linearisation and its kind. With `keep_huge`, a
// huge least-squares or held-unknown solution is left in the step, packed
// over the free unknowns, for the descent fall-back to freeze its unknowns
// in (the plain Newton step is always solved in place).
REL_step linearised_step(REL_gen_workspace* ws, REL_gen_header* header, const REL_cu_parm_data* parms,
                         bool keep_huge)
{
    const int E = header->equations;
    const int F = header->free_unknowns;
    if (F == 0) {
        std::fill(ws->step, ws->step + REL_max_unknowns, 0.0);
        return small_step;
    }
    double solution[REL_max_unknowns];
    REL_step cls;
    if (F < E) {
        double jacobian[REL_max_equations * REL_max_unknowns];
        double residues[REL_max_equations];
        std::copy(ws->jacobian, ws->jacobian + E * F, jacobian);
        std::copy(ws->residues, ws->residues + E, residues);
        double normal[REL_max_unknowns * REL_max_unknowns];
        double normal_right[REL_max_unknowns];
        int rows = E;
        REL__general_inverse(normal, normal_right, &rows, jacobian, F, residues, false);
        cls = REL__solve_step(solution, normal, normal_right, F, parms);
    } else if (header->some_held) {
        cls = REL__solve_step(solution, ws->jacobian, ws->residues, F, parms);
    } else {
        return REL__solve_step(ws->step, ws->jacobian, ws->residues, F, parms);
    }
    if (cls == small_step || cls == valid_step) {
        std::copy(solution, solution + F, ws->step);
        return REL__expand_step(ws, header, parms);
    }
    if (cls == huge_step && keep_huge) std::copy(solution, solution + F, ws->step);
    return cls;
}

}  // namespace

REL_step REL_gen_step(REL_gen_workspace* ws, REL_gen_header* header, const REL_cu_parm_data* parms)
{
    // A huge solution is the step just computed as much as a valid one is:
    // it is left in the step (packed over the free unknowns, as the descent
    // fall-back that may follow expects it), so that a caller that damps or
    // undoes the step it was given moves by this one and not by the step of
    // its call before.
    return linearised_step(ws, header, parms, true);
}

REL_external REL__compute_step(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                               REL_cu_parm_data* parms, void* relation_data, bool last, REL_evals_fn evals)
{
    ws->singular = false;
    ws->huge = false;
    if (ws->step[0] != NULL_DOUBLE) std::copy(ws->step, ws->step + REL_max_unknowns, ws->previous_step);

    REL_step cls = linearised_step(ws, header, parms, true);

    if (last) {
        if (cls == small_step || cls == valid_step)
            REL__final_step(ws, header, unknowns, geometry, parms, relation_data, evals);
        else
            REL__remember_points(ws, header);
        return REL_converged;
    }

    if (cls == infinite_step)
        cls = REL__singular_recovery(ws, header, parms);
    else if (cls == huge_step)
        cls = REL__descent_fallback(ws, header, ws->jacobian, ws->residues, header->free_unknowns, parms);

    switch (cls) {
    case small_step:
        REL__final_step(ws, header, unknowns, geometry, parms, relation_data, evals);
        return REL_converged;
    case valid_step:
        for (int i = 0; i < header->unknowns; ++i) unknowns[i] -= ws->step[i];
        REL__remember_points(ws, header);
        return REL_proceed_normally;
    case infinite_step: ws->singular = true; return REL_function_only;
    case huge_step: ws->huge = true; return REL_function_only;
    default: return REL_fail;
    }
}

void REL__final_step(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                     REL_cu_parm_data* parms, void* relation_data, REL_evals_fn evals)
{
    apply_step_if_better(ws, header, unknowns, geometry, relation_data, evals);
}
