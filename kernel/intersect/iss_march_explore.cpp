// The exploring march as the general method's marching routines call it,
// with a seam through which tests answer in its place.
#include "kernel/intersect/iss.h"
#include "kernel/solve/mar.h"

namespace {
ISS_explore_method explore_method = nullptr;
}

ISS_explore_method ISS_set_general_explore(ISS_explore_method method)
{
    const ISS_explore_method old = explore_method != nullptr ? explore_method : MAR_explore;
    explore_method = method;
    return old;
}

int ISS__general_explore(explore_args args)
{
    return explore_method != nullptr ? explore_method(args) : MAR_explore(args);
}
