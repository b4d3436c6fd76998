// The transfer tests' hand-built solids (cylinder, torus, B-spline solid,
// swept prisms, spun solids, rounded block), compiled into this folder's
// program for the checks of received bodies before faceting.
#include "tests/kernel/transfer/shapes_fixture.cpp"
