# The floors of the operator tool, bottom first (orvane/README.md): each a
# folder whose files include their own floor's headers and those of the
# floors below, never one above. Shared by the tool's build, the client
# contract check and the fuzz build, which compile its sources.
set(ORVANE_TOOL_FLOORS vocabulary fru_access presentation serve sample_chassis commands command_line)
