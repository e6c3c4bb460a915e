// Undoable commands and the undo and redo stacks of the application window. A
// page, a tool or a window makes a Command with everything it needs to execute and
// to undo, and hands it to the window's one CommandManager, which runs it, keeps it
// for undo and redo, and announces every change of its stacks through altered.
#pragma once

#include <sigc++/signal.h>

#include <memory>
#include <string>
#include <vector>

class CommandManager;

// The name (menu label) and explanation (tooltip) of a command on a stack.
class CommandDescription {
public:
    virtual ~CommandDescription();
    virtual std::string get_name() const = 0;
    virtual std::string get_explanation() const = 0;
};

class Command : public CommandDescription, public std::enable_shared_from_this<Command> {
public:
    ~Command() override;
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

    // Runs before every execute, undo and redo; nothing by default.
    virtual void prepare();
    virtual void execute() = 0;
    virtual void undo() = 0;
    // Executes again by default.
    virtual void redo();
    // Asked of the command on top of the undo stack when a newer one arrives: true
    // when this command has absorbed the newer one (and performed its change).
    virtual bool compress(const std::shared_ptr<Command> &command);

    std::string get_name() const override { return name_; }
    std::string get_explanation() const override { return explanation_; }

    // The manager that executed the command, or null before that.
    std::shared_ptr<CommandManager> get_command_manager() const { return manager_.lock(); }
    // Only for CommandManager::execute: a command runs through a manager once (a
    // second binding ends the program).
    void internal_set_command_manager(const std::shared_ptr<CommandManager> &manager);

protected:
    Command(const std::string &name, const std::string &explanation);

    // Empties both stacks of the manager: something the undo depends on is gone.
    // Before the command was executed there is no manager (a critical message).
    void reset_command_manager();

private:
    std::string name_;
    std::string explanation_;
    std::weak_ptr<CommandManager> manager_;
    bool has_manager_ = false;
};

class CommandManager : public std::enable_shared_from_this<CommandManager> {
public:
    // A manager whose stacks keep at most depth - 1 commands each; a depth below 1
    // ends the program.
    static std::shared_ptr<CommandManager> create(int depth);
    ~CommandManager();
    CommandManager(const CommandManager &) = delete;
    CommandManager &operator=(const CommandManager &) = delete;

    int get_depth() const { return depth_; }

    // Runs a new command: the redo stack empties; the top of the undo stack may
    // absorb it (then nothing more happens and altered is not emitted); otherwise
    // it is pushed, prepared and executed, and altered follows.
    void execute(const std::shared_ptr<Command> &command);
    // False when the stack is empty, and while a command's execute, undo or redo is
    // still running (its sources would be left half done).
    bool undo();
    bool redo();
    // Empties both stacks and emits altered(false, false), also when they were empty.
    void reset();

    bool can_undo() const { return !undo_stack_.empty(); }
    bool can_redo() const { return !redo_stack_.empty(); }
    // True while a command's execute, undo or redo runs.
    bool is_running() const { return running_ > 0; }
    // The top command of the stack, or null when it is empty.
    std::shared_ptr<const CommandDescription> get_undo_description() const;
    std::shared_ptr<const CommandDescription> get_redo_description() const;

    // Emitted after every change of the stacks by execute, undo, redo and reset.
    sigc::signal<void(bool, bool)> &signal_altered() { return altered_; }
    // Emitted when a command starts (true) and finishes (false) running.
    sigc::signal<void(bool)> &signal_running_changed() { return running_changed_; }

private:
    explicit CommandManager(int depth);

    using Stack = std::vector<std::shared_ptr<Command>>;
    void push(Stack &stack, const std::shared_ptr<Command> &command);
    static std::shared_ptr<Command> pop(Stack &stack);
    // Moves the top of from to to and undoes or redoes it.
    bool step(Stack &from, Stack &to, bool undoing);
    void emit_altered();

    // Counts a running command for the life of the object.
    class Running;

    int depth_;
    Stack undo_stack_;
    Stack redo_stack_;
    int running_ = 0;
    sigc::signal<void(bool, bool)> altered_;
    sigc::signal<void(bool)> running_changed_;
};
