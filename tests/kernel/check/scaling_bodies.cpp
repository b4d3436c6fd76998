// The facet tests' solid bodies (tests/kernel/facet/scaling_bodies_fixture.h), built
// once for this program: the check tests of non-convex bodies and of received
// parts both use them.
#include "tests/kernel/facet/scaling_bodies_fixture.cpp"
