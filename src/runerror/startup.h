#pragma once
// Start-up: the console flags, and the signals taken over for the run (Ctrl-C never stops the
// program except through the line input; a hang-up or SIGTERM ends it at the next safe point).
// Program end gives the dispositions back.
void startUp();
void restoreSignals();
