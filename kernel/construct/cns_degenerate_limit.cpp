// The parameter limits at which cones, spheres and tori end or degenerate,
// read from their parameter-space classes.
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"

// Picks one end of a cone, sphere or torus by `v_side` and `high_side` and turns its class into a
// code: 2 bounded, 3 degenerate, 4 no parameterisation. Any other class or surface type gives 0.
int CNS_degenerate_parameter_limit(double* value, node* surface, bool v_side, bool high_side, int /*option*/)
{
    *value = NULL_DOUBLE;
    const int type = DS_node_type(surface);
    if (type != CONE_nt && type != SPHERE_nt && type != TORUS_nt) return 0;
    QSU_p_space_info info{};
    info.u_start = info.u_end = info.v_start = info.v_end = -1;
    QSU_p_space_data(&info, surface);
    const int end_class = v_side ? (high_side ? info.v_end : info.v_start) : (high_side ? info.u_end : info.u_start);
    const interval range = v_side ? info.v : info.u;
    const double bound = high_side ? range.high : range.low;
    int answer = 0;
    if (end_class == QSU_bounded) answer = 2;
    if (end_class == QSU_degenerate) answer = 3;
    if (end_class == QSU_no_parameterisation) answer = 4;
    // A recognised end whose range holds no number also gives 0, so `*value` stays NULL_DOUBLE
    // exactly when the answer is 0.
    if (answer == 0 || bound == NULL_DOUBLE) return 0;
    *value = bound;
    return answer;
}
