// The transfer tests' hand-built solids (the cylinder with its two ring
// edges among them), compiled into this folder's program for the tests of
// tolerant ring edges.
#include "tests/kernel/transfer/shapes_fixture.cpp"
