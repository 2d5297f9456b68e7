// The program-wide objects that live beside the application object, built in this order
// before main runs and destroyed in reverse: the task table (its lock is the application's
// shared lock) and the conversion service. The service posts to the main dialog through a sink
// that forwards to the window the main dialog registers and drops posts made before that.
#pragma once

#include "engine/posted_messages.h"
#include "engine/task_table.h"
#include "service/convert_service.h"

#include "gui/types.h"

TaskTable& AppTaskTable();
CConvertService& AppConvertService();

// The main dialog registers its window when it has one and clears it (null) when it goes.
void RegisterMainWindowForPosts(HWND mainWindow);
HWND MainWindowForPosts();
// The sink the conversion service posts through.
MainWindowSink& AppMainWindowSink();
