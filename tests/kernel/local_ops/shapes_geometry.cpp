// The transfer tests' hand-built solids (the cylinder and the torus among
// them), compiled into this folder's program for the tests of
// self-intersecting offset and draft surfaces.
#include "tests/kernel/transfer/shapes_fixture.cpp"
