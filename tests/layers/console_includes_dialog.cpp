// Compiled as a console source is: the dialog is above the console, so this must not build.
#include "dialog/search_dialog.h"
