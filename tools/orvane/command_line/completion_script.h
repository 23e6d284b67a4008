/*
 * completion_script.h - the bash completion of the tool, written from its
 * command line definition, so that every command and option it knows is
 * completed and nothing else. Pure function of the definition.
 */
#ifndef ORVANE_TOOL_COMPLETION_SCRIPT_H
#define ORVANE_TOOL_COMPLETION_SCRIPT_H

#include <string>

#include <CLI/CLI.hpp>

std::string bashCompletion(const CLI::App& app);

#endif
