// The transfer tests' hand-built cube (planes, lines and points), compiled
// into this folder's program for the ray and containment tests.
#include "tests/kernel/transfer/cube_fixture.cpp"
