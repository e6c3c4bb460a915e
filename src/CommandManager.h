// The undo and redo stacks of the application window. No undoable command exists
// yet, so both stacks stay empty; the commands themselves arrive with the command
// classes, which fill the stacks through execute().
#pragma once

#include <sigc++/signal.h>

#include <memory>
#include <string>

// The name (menu label) and explanation (tooltip) of a command on a stack.
class CommandDescription {
public:
    virtual ~CommandDescription();
    virtual std::string get_name() const = 0;
    virtual std::string get_explanation() const = 0;
};

class CommandManager {
public:
    // A manager keeping at most depth commands.
    static std::shared_ptr<CommandManager> create(int depth);
    ~CommandManager();
    CommandManager(const CommandManager &) = delete;
    CommandManager &operator=(const CommandManager &) = delete;

    int get_depth() const { return depth_; }

    // Nothing when the stack is empty.
    void undo();
    void redo();
    // The description of the top command, or null when the stack is empty.
    std::shared_ptr<const CommandDescription> get_undo_description() const;
    std::shared_ptr<const CommandDescription> get_redo_description() const;

    // Emitted whenever either stack changes.
    sigc::signal<void()> &signal_altered() { return altered_; }

private:
    explicit CommandManager(int depth);

    int depth_;
    sigc::signal<void()> altered_;
};
