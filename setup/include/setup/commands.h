// The setup tool's commands: one per run, chosen by the command word.
#pragma once

#include "setup/install_options.h"

#include <memory>
#include <string>
#include <vector>

namespace orvID {

class InstallCommand {
public:
    explicit InstallCommand(const InstallOptions& options) : m_options(options) {}
    virtual ~InstallCommand() = default;
    virtual int Execute() = 0;

protected:
    InstallOptions m_options;
};

class RegularInstall final : public InstallCommand {
public:
    using InstallCommand::InstallCommand;
    int Execute() override;
};

class SilentInstall final : public InstallCommand {
public:
    using InstallCommand::InstallCommand;
    int Execute() override;
};

// Always 0, so that an uninstallation never stops halfway; each failed step is one line on
// standard error.
class Uninstall final : public InstallCommand {
public:
    using InstallCommand::InstallCommand;
    int Execute() override;
};

class StartHerald2 final : public InstallCommand {
public:
    using InstallCommand::InstallCommand;
    int Execute() override;
};

class KillHerald2 final : public InstallCommand {
public:
    using InstallCommand::InstallCommand;
    int Execute() override;
};

class BackupDataCommand final : public InstallCommand {
public:
    using InstallCommand::InstallCommand;
    int Execute() override;
};

class RestoreDataCommand final : public InstallCommand {
public:
    using InstallCommand::InstallCommand;
    int Execute() override;
};

class UpdateData final : public InstallCommand {
public:
    using InstallCommand::InstallCommand;
    int Execute() override;
};

// Null for a word that is no command.
std::unique_ptr<InstallCommand> CreateCommand(const std::wstring& word, const InstallOptions& options);

// The whole program: parse, run the one command, its exit code.
int RunInstaller(const std::vector<std::wstring>& arguments);

} // namespace orvID
