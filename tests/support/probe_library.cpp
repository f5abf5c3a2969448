/*
 * Two plain functions with C linkage whose results are easily checked.
 */
#include "support/probe_library.h"

extern "C" {
int dravseekProbeAnswer() { return 42; }
int dravseekProbeTwice(int value) { return 2 * value; }
}
