// The transfer tests' hand-built cube (planes, lines and points on every
// face, edge and vertex), compiled into this folder's program for the
// direct imprint tests.
#include "tests/kernel/transfer/cube_fixture.cpp"
