/*
 * version.h - what `orvane --version` prints: the tool's version and that of
 * the libOrvane the process runs with. Safe from any thread.
 */
#ifndef ORVANE_TOOL_VERSION_H
#define ORVANE_TOOL_VERSION_H

#include <string>

/* "orvane 1.2.0\nlibOrvane 1.2.0 (/usr/lib/x86_64-linux-gnu/libOrvane.so.1)". */
std::string versionText();

#endif
