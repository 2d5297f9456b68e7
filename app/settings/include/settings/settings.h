// Front door of the user settings and skin layout.
#pragma once

#include "settings/settings_paths.h"
#include "settings/skin_layout.h"
#include "settings/user_base_settings.h"
#include "settings/user_settings_file.h"
