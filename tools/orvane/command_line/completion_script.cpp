/*
 * Generates a bash script from the CLI11 definition. collect flattens the command tree into one
 * entry per command, and bashCompletion prints those entries as case branches. At completion time
 * the script first works out which command the line has reached, then offers that command's words,
 * adding FRU names or files where they fit.
 */
#include "completion_script.h"

#include <sstream>
#include <vector>

namespace {

struct CommandWords {
    std::string path; /* " add power-event"; empty for the tool itself */
    std::string words;
};

// Appends the command before descending into its own commands, so the tool itself is the first
// entry, with an empty path.
void collect(const CLI::App& app, const std::string& path, std::vector<CommandWords>& all) {
    CommandWords entry{path, std::string()};
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        entry.words += sub->get_name() + " ";
    // Only long option names are collected; the trailing space separates the words for compgen.
    for (const CLI::Option* option : app.get_options())
        for (const std::string& name : option->get_lnames()) entry.words += "--" + name + " ";
    all.push_back(entry);
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        collect(*sub, path + " " + sub->get_name(), all);
}

} // namespace

std::string bashCompletion(const CLI::App& app) {
    std::vector<CommandWords> all;
    collect(app, std::string(), all);
    std::ostringstream script;
    script << "# bash completion of orvane, written by `orvane completion`\n"
              "_orvane() {\n"
              "    local cur=${COMP_WORDS[COMP_CWORD]} path= i words=\n"
              "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
              "        case \"$path ${COMP_WORDS[i]}\" in\n";
    std::string known;
    // Starts at 1 to leave out the tool's empty path. The quotes keep a path such as " add
    // power-event" one pattern despite its spaces. The script extends its path only on a match, so
    // options and FRU names between commands are passed over.
    for (size_t i = 1; i < all.size(); ++i) known += (known.empty() ? "" : "|") + std::string("\"") + all[i].path + "\"";
    script << "            " << known << ") path=\"$path ${COMP_WORDS[i]}\" ;;\n"
              "        esac\n"
              "    done\n"
              "    case \"$path\" in\n";
    // Includes the first entry: its empty path matches while no command has been typed, and offers
    // the top-level commands.
    for (const CommandWords& entry : all) script << "        \"" << entry.path << "\") words=\"" << entry.words << "\" ;;\n";
    /* FRU names come from the store the line names (else the default),
     * listed by the tool itself without touching an EEPROM; store folders
     * and files from the file system. */
    script << "    esac\n"
              "    case \"${COMP_WORDS[COMP_CWORD-1]}\" in\n"
              "        --store) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
              "        -o|--output) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
              "    esac\n"
              "    local store=\n"
              "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
              "        [[ ${COMP_WORDS[i]} == --store ]] && store=${COMP_WORDS[i+1]}\n"
              "    done\n"
              "    if [[ $cur != -* ]]; then\n"
              "        case \"$path\" in\n"
              "            \" show\"|\" layout\"|\" add\"|\" set\"|\" export\"|\" maintain\"|\" import\")\n"
              "                words=\"$words $(\"${COMP_WORDS[0]}\" completion --frus ${store:+--store \"$store\"} "
              "2>/dev/null)\" ;;\n"
              "        esac\n"
              "        case \"$path\" in\n"
              "            \" diff\"|\" import\") COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
              "        esac\n"
              "    fi\n"
              "    COMPREPLY+=($(compgen -W \"$words\" -- \"$cur\"))\n"
              "}\n"
              "complete -o default -F _orvane orvane\n";
    return script.str();
}
