#pragma once
// The calls of a small library that the loader's tests load by its path; nothing links it.
extern "C" {
int dravseekProbeAnswer();
int dravseekProbeTwice(int value);
}
