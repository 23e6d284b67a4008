/*
 * exit_status.h - what a command's run returns, and the program's exit
 * status: EXIT_DONE, EXIT_FAILED (a library, store or record failure,
 * reported as one line on err), EXIT_USAGE (bad arguments: usage printed,
 * nothing written), EXIT_DIFFERENT (diff found differences).
 */
#ifndef ORVANE_TOOL_EXIT_STATUS_H
#define ORVANE_TOOL_EXIT_STATUS_H

enum ExitStatus { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_DIFFERENT = 3 };

#endif
