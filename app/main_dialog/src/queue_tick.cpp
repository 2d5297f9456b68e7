// The main window's queue tick: the cards follow their tasks, then the command states follow
// the queue.
#include "main_dialog/main_dialog.h"

LRESULT CQuixaKVDlg::OnQueueTick(WPARAM, LPARAM)
{
    RetryRefusedRequests();
    RefreshTaskProgress();
    RefreshCommandStates();
    return 0;
}

void CQuixaKVDlg::RefreshCommandStates()
{
    UpdateEditMenu();
    UpdateCommandStates();
    UpdateRemoveButton();
    UpdateMoveButtons();
}
