// The profile dialogs' message boxes.
#include "profile_texts.h"

#include "dialogs/my_message_box.h"

namespace profile_texts {

int ShowMessage(CWnd* owner, CDC* background, CDC* image, int type, const CString& text)
{
    MyMessageBox box(owner);
    if (background && image)
        box.SetBackgroundDC(background, image);
    box.SetMessage(text, type);
    return static_cast<int>(box.DoModal());
}

} // namespace profile_texts
