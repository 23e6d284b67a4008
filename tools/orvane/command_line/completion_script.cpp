#include "completion_script.h"

#include <sstream>
#include <vector>

#include "command_table.h"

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

/* The table's commands that take these operands, as the script's case
 * patterns: "\" show\"|\" journal list\"". */
std::string commandsTaking(unsigned operands) {
    std::string patterns;
    for (size_t i = 0; i < kCommandTableSize; ++i)
        if (kCommandTable[i].operands & operands)
            patterns += (patterns.empty() ? "\" " : "|\" ") + std::string(kCommandTable[i].name) + "\"";
    return patterns;
}

} // namespace

std::string bashCompletion(const CLI::App& app) {
    std::vector<CommandWords> all;
    collect(app, std::string(), all);
    std::ostringstream script;
    script << "# bash completion of orvane, written by `orvane completion`\n"
              "# bash splits a word at a colon (COMP_WORDBREAKS): 8:1:0 comes as 8 : 1 : 0.\n"
              "# The words are joined again, as _get_comp_words_by_ref -n : does, and each\n"
              "# reply loses what comes before the last colon, as __ltrim_colon_completions\n"
              "# does, so that completing 8:1 gives 8:1:0, never 8:13:0:0.\n"
              "_orvane_words() {\n"
              "    local i\n"
              "    line=()\n"
              "    for ((i = 0; i <= COMP_CWORD; i++)); do\n"
              "        if ((${#line[@]} > 0)) && [[ ${COMP_WORDS[i]} == : || ${line[-1]} == *: ]]; then\n"
              "            line[-1]+=${COMP_WORDS[i]}\n"
              "        else\n"
              "            line+=(\"${COMP_WORDS[i]}\")\n"
              "        fi\n"
              "    done\n"
              "}\n"
              "_orvane_trim_colon() {\n"
              "    [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]] || return\n"
              "    local prefix=${cur%\"${cur##*:}\"} i\n"
              "    for i in \"${!COMPREPLY[@]}\"; do COMPREPLY[i]=${COMPREPLY[i]#\"$prefix\"}; done\n"
              "}\n"
              "_orvane() {\n"
              "    local line path= i words=\n"
              "    _orvane_words\n"
              "    local cword=$((${#line[@]} - 1))\n"
              "    local cur=${line[cword]}\n"
              "    for ((i = 1; i < cword; i++)); do\n"
              "        case \"$path ${line[i]}\" in\n";
    std::string known;
    for (size_t i = 1; i < all.size(); ++i) known += (known.empty() ? "" : "|") + std::string("\"") + all[i].path + "\"";
    script << "            " << known << ") path=\"$path ${line[i]}\" ;;\n"
              "        esac\n"
              "    done\n"
              "    case \"$path\" in\n";
    for (const CommandWords& entry : all) script << "        \"" << entry.path << "\") words=\"" << entry.words << "\" ;;\n";
    /* FRU names come from the store the line names (else the default),
     * listed by the tool itself without touching an EEPROM; store folders
     * and files from the file system. */
    script << "    esac\n"
              "    case \"${line[cword-1]}\" in\n"
              "        --store) COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
              "        -o|--output) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
              "    esac\n"
              "    local store=\n"
              "    for ((i = 1; i < cword; i++)); do\n"
              "        [[ ${line[i]} == --store ]] && store=${line[i+1]}\n"
              "    done\n"
              "    if [[ $cur != -* ]]; then\n"
              "        case \"$path\" in\n"
              "            " << commandsTaking(kTakesFrus) << ")\n"
              "                words=\"$words $(\"${line[0]}\" completion --frus ${store:+--store \"$store\"} "
              "2>/dev/null)\" ;;\n"
              "        esac\n"
              "        case \"$path\" in\n"
              "            " << commandsTaking(kTakesFiles) << ") COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
              "        esac\n"
              "    fi\n"
              "    COMPREPLY+=($(compgen -W \"$words\" -- \"$cur\"))\n"
              "    _orvane_trim_colon\n"
              "}\n"
              "complete -o default -F _orvane orvane\n";
    return script.str();
}
