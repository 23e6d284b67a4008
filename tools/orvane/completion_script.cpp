/*
 * Walks the CLI11 command tree and writes from it a bash function that completes the tool's
 * subcommands and long options. collect lists each command with its path and the words that may
 * follow it; bashCompletion turns that list into two case statements. At completion time the first
 * rebuilds the path from the words already typed, and the second offers the words stored under
 * that path.
 */
#include "completion_script.h"

#include <sstream>
#include <vector>

namespace {

struct CommandWords {
    std::string path; /* " add power-event"; empty for the tool itself */
    std::string words;
};

void collect(const CLI::App& app, const std::string& path, std::vector<CommandWords>& all) {
    CommandWords entry{path, std::string()};
    // The filter accepts every subcommand; without one CLI11 returns just those parsed on the
    // current line.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        entry.words += sub->get_name() + " ";
    for (const CLI::Option* option : app.get_options())
        for (const std::string& name : option->get_lnames()) entry.words += "--" + name + " ";
    // Pushed before the recursion, so all[0] is the tool itself.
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
    // Starts at 1 because the tool's own path is empty. The pattern reads " add"|" add
    // power-event", so typed option words leave path as it was.
    for (size_t i = 1; i < all.size(); ++i) known += (known.empty() ? "" : "|") + std::string("\"") + all[i].path + "\"";
    script << "            " << known << ") path=\"$path ${COMP_WORDS[i]}\" ;;\n"
              "        esac\n"
              "    done\n"
              "    case \"$path\" in\n";
    for (const CommandWords& entry : all) script << "        \"" << entry.path << "\") words=\"" << entry.words << "\" ;;\n";
    script << "    esac\n"
              "    case \"${COMP_WORDS[COMP_CWORD-1]}\" in\n"
              "        --store|-o|--output) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
              "    esac\n"
              "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
              "}\n"
              "complete -o default -F _orvane orvane\n";
    return script.str();
}
