// The box the main dialog shows for WM_PREVIEW_LIBRARY_ERROR: the player library answered an
// open with an error text, and the file plays in the built-in player instead. Its texts are
// in the language file's section "QuixaKVDialog" (link caption, link target, message). GUI
// thread only: never the play service's own threads.
#pragma once

#include "dialogs/my_message_box.h"

// Gives the box its texts and type (11, a note with a link) and the two pictures.
void PreparePlayerLibraryErrorBox(MyMessageBox& box, CDC* background, CDC* controls);
// Shows the prepared box modally over `owner`.
INT_PTR ShowPlayerLibraryErrorBox(CWnd* owner, CDC* background, CDC* controls);
