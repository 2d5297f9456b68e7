// Saving the detailed settings as a new user profile through the name dialog.
#include "dialogs/detailed_setting_dlg.h"

#include "dialogs/define_name_dlg.h"

#include "app_object/quixa_app.h"

bool CDetailedSettingDlg::SaveThroughNameDialog(bool nameFromModel)
{
    CInPutDefineNameDlg name(this);
    if (nameFromModel)
        name.SetDefaultNameFromModel(m_profile.LangID);
    else
        name.SetDefaultNameFromBrand(m_profile.LangID);
    if (m_background && m_image)
        name.SetBackgroundDC(m_background, m_image);
    name.SetProfileParams(m_sel.videoCodec, m_sel.videoBitrate, m_sel.size, m_sel.frameRate, m_sel.audioCodec,
                          m_sel.channels, m_sel.sampleRate, m_sel.audioBitrate);
    // The name dialog saves its record: hand it the library's spelling of the extension and codecs.
    name.m_workingParams = RecordToSave();
    if (name.DoModal() != IDOK)
        return false;
    WriteSelectionsToProfile(m_sel, m_profile, m_rules.channelBox, m_rules.bitrateBox);
    m_newDeviceType = name.GetDeviceType();
    m_newBrand = name.GetBrand();
    m_newModel = name.GetModel();
    m_profile = name.m_workingParams;
    QuixaApp()->m_newUserProfileSaved = 1;
    return true;
}
