/* `orvane completion`: the bash completion, or with --frus the FRU names
 * it offers. */
#include "command_table.h"
#include "completion_script.h"
#include "exit_status.h"

namespace {

class CompletionCommand : public SingleCommand {
public:
    explicit CompletionCommand(CLI::App* command) : SingleCommand(command) {
        command->add_flag("--frus", listFrus_, "list the store's FRU paths and addresses, for the completion");
    }
    int run(Output& io) override {
        if (listFrus_) return runListFruNames(io.context.store, io);
        io.out << bashCompletion(*command_->get_parent());
        return EXIT_DONE;
    }

private:
    bool listFrus_ = false;
};

} // namespace

std::unique_ptr<CommandDefinition> defineCompletion(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) CompletionCommand(command));
}
