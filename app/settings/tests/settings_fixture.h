// Fixture of the settings tests: a temporary user folder and program folder.
#pragma once

#include "settings/settings.h"

#include "testing/cstring_print.h"
#include "testing/file_bytes.h"
#include "testing/scoped_env.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace settings_test {

namespace fs = std::filesystem;

using testing_env::ReadFile;
using testing_env::WriteFile;

using ProgramFolderOverride = testing_env::ScopedProgramFolder;

} // namespace settings_test
