/*
 * Runs commands and moves them between two stacks held as vectors whose last element is the top. A
 * new command is bound to the manager, offered to the current top for merging, and otherwise
 * pushed and run; undo and redo share one routine with the stacks swapped. A counter of running
 * commands makes undo and redo refuse to start inside another run. In each of these paths the
 * stacks change before the command's own code runs, so that code already sees the new state.
 */
#include "CommandManager.h"

#include <glib.h>

#include "Debug.h"

static constexpr const char LOG_PREFIX[] = "CommandManager";

CommandDescription::~CommandDescription() = default;

// ---------------------------------------------------------------------------
// Command

Command::Command(const std::string &name, const std::string &explanation) : name_(name), explanation_(explanation) {}

Command::~Command() = default;

void Command::prepare() {}

void Command::redo() {
    execute();
}

bool Command::compress(const std::shared_ptr<Command> &) {
    return false;
}

void Command::internal_set_command_manager(const std::shared_ptr<CommandManager> &manager) {
    // A separate flag, because the weak pointer also reads as null once a manager has been
    // destroyed; a command stays bound even then.
    if (has_manager_)
        g_error("Command: this.manager == null");
    manager_ = manager;
    has_manager_ = true;
}

void Command::reset_command_manager() {
    std::shared_ptr<CommandManager> manager = get_command_manager();
    CHECK_OR_RETURN(manager != nullptr);
    manager->reset();
}

// ---------------------------------------------------------------------------
// CommandManager

class CommandManager::Running {
public:
    explicit Running(CommandManager &manager) : manager_(manager) {
        // Runs can nest, as when a command executes another one; only the outermost emits, on 0 to
        // 1 here and on 1 to 0 in the destructor.
        if (manager_.running_++ == 0)
            manager_.running_changed_.emit(true);
    }
    ~Running() {
        if (--manager_.running_ == 0)
            manager_.running_changed_.emit(false);
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    CommandManager &manager_;
};

std::shared_ptr<CommandManager> CommandManager::create(int depth) {
    if (depth <= 0)
        g_error("CommandManager: depth > 0");
    return std::shared_ptr<CommandManager>(new CommandManager(depth));
}

CommandManager::CommandManager(int depth) : depth_(depth) {}

CommandManager::~CommandManager() = default;

void CommandManager::execute(const std::shared_ptr<Command> &command) {
    CHECK_OR_RETURN(command != nullptr);
    // Comes before any stack is touched, and before compress, so an absorbed command is bound as
    // well.
    command->internal_set_command_manager(shared_from_this());
    redo_stack_.clear();

    if (!undo_stack_.empty()) {
        // The top may run the newer change itself inside compress.
        std::shared_ptr<Command> top = undo_stack_.back();
        Running running(*this);
        if (top->compress(command))
            return;
    }

    push(undo_stack_, command);
    {
        // Held here too: a reset from inside the run must not free the command.
        std::shared_ptr<Command> keep = command;
        Running running(*this);
        keep->prepare();
        keep->execute();
    }
    emit_altered();
}

bool CommandManager::undo() {
    return step(undo_stack_, redo_stack_, true);
}

bool CommandManager::redo() {
    return step(redo_stack_, undo_stack_, false);
}

bool CommandManager::step(Stack &from, Stack &to, bool undoing) {
    if (is_running())
        return false;
    std::shared_ptr<Command> command = pop(from);
    if (!command)
        return false;
    // Moved before it runs, so a reset from inside the undo or redo clears it from the target
    // stack too; the local pointer keeps it alive until the end.
    push(to, command);
    {
        Running running(*this);
        command->prepare();
        if (undoing)
            command->undo();
        else
            command->redo();
    }
    // The Running object is gone by now, so a handler of an outermost step may itself call undo or
    // redo.
    emit_altered();
    return true;
}

void CommandManager::reset() {
    // The commands go only after both stacks are empty: a command's destruction may
    // reach back into the manager.
    Stack undo_commands;
    Stack redo_commands;
    undo_commands.swap(undo_stack_);
    redo_commands.swap(redo_stack_);
    emit_altered();
}

std::shared_ptr<const CommandDescription> CommandManager::get_undo_description() const {
    return undo_stack_.empty() ? nullptr : undo_stack_.back();
}

std::shared_ptr<const CommandDescription> CommandManager::get_redo_description() const {
    return redo_stack_.empty() ? nullptr : redo_stack_.back();
}

void CommandManager::push(Stack &stack, const std::shared_ptr<Command> &command) {
    stack.push_back(command);
    // With depth 3, the third push brings the size to 3 and drops the oldest, leaving two. With
    // depth 1 the new command itself is dropped at once.
    while (static_cast<int>(stack.size()) >= depth_)
        stack.erase(stack.begin());
}

std::shared_ptr<Command> CommandManager::pop(Stack &stack) {
    if (stack.empty())
        return nullptr;
    std::shared_ptr<Command> top = stack.back();
    stack.pop_back();
    return top;
}

void CommandManager::emit_altered() {
    altered_.emit(can_undo(), can_redo());
}
