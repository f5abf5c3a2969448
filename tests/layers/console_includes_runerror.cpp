// Compiled as a console source is: the run's end is below the console, so this builds. It shows
// that the other probe fails for the layer it crosses, not for flags of its own.
#include "console/text_screen.h"
#include "runerror/failure.h"
