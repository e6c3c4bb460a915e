#include "CommandManager.h"

CommandDescription::~CommandDescription() = default;

std::shared_ptr<CommandManager> CommandManager::create(int depth) {
    return std::shared_ptr<CommandManager>(new CommandManager(depth));
}

CommandManager::CommandManager(int depth) : depth_(depth) {}

CommandManager::~CommandManager() = default;

void CommandManager::undo() {}

void CommandManager::redo() {}

std::shared_ptr<const CommandDescription> CommandManager::get_undo_description() const {
    return nullptr;
}

std::shared_ptr<const CommandDescription> CommandManager::get_redo_description() const {
    return nullptr;
}
