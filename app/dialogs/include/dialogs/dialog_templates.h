// The templates of the application's own dialogs (163 completion popup, 443 "Loading",
// 100 About box), registered once per process before the first of them is made.
#pragma once

void RegisterAppDialogTemplates();
