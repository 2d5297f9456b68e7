// The templates of the properties dialog (145), the options frame (194) and its pages (195
// General, 196 Conversion, 197 Completion, 442 Performance), registered once per process.
#pragma once

void RegisterOptionsDialogTemplates();
