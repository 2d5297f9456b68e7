// The gallery of skinned controls.
#include "gallery.h"

// Creates one of each skinned control as a child of the host and gives it its pictures, colours
// and a fixed state, so that a capture shows the same scene on every run. The host window must
// already exist. Positions go through S(), while button, glyph and spin sizes come from the skin
// layout, which is already made for the density. The sheet and background DCs are held by pointer
// and not owned, so the caller keeps them alive.
void Gallery::Build()
{
    SkinRect b = m_layout.GetSkinRect("Button", "BTN_75X22");
    // The strip stacks four state rows; the window is as high as one of them.
    int bw = b.Width(), bh = b.Height() / 4;
    Make(button, WC_BUTTON, L"Start", BS_PUSHBUTTON, S(20), S(20), bw, bh, 1001);
    button.SetSkinImage(m_sheet, b.left, b.top, b.right, b.bottom, 1);
    // The offsets repeat the window's position in the host, so the background under the control
    // continues the one around it. Move a control and both places must change.
    button.SetBackgroundImage(m_background, S(20), S(20), bw, bh);
    button.SetStateRows(true, true, true);
    button.SetTextColor(RGB(255, 255, 255));
    Make(disabledButton, WC_BUTTON, L"Later", BS_PUSHBUTTON, S(110), S(20), bw, bh, 1002);
    disabledButton.SetSkinImage(m_sheet, b.left, b.top, b.right, b.bottom, 1);
    disabledButton.SetBackgroundImage(m_background, S(110), S(20), bw, bh);
    disabledButton.SetStateRows(true, true, true);
    disabledButton.EnableButton(FALSE);

    SkinRect c = m_layout.GetSkinRect("Button", "Check_Button");
    Make(check, WC_BUTTON, L"Show notification", BS_AUTOCHECKBOX, S(20), S(60), S(180), c.Height() + S(4), 1003);
    check.SetGlyphImage(m_sheet, c.left, c.top, c.right, c.bottom);
    check.SetBackgroundImage(m_background, S(20), S(60), S(180), c.Height() + S(4));
    check.SetTextColors(RGB(40, 40, 40), RGB(150, 150, 150));
    SkinRect r = m_layout.GetSkinRect("Button", "Radio_Button");
    Make(radio, WC_BUTTON, L"Best quality", BS_AUTORADIOBUTTON, S(20), S(86), S(180), r.Height() + S(4), 1004);
    radio.SetGlyphImage(m_sheet, r.left, r.top, r.right, r.bottom);
    radio.SetBackgroundImage(m_background, S(20), S(86), S(180), r.Height() + S(4));
    radio.SetTextColor(RGB(40, 40, 40));
    radio.SetChecked(TRUE);

    Make(label, WC_STATIC, L"", SS_LEFT, S(220), S(60), S(180), S(20), 1005);
    label.SetBackgroundImage(m_background, S(220), S(60), S(180), S(20));
    label.SetTextColors(RGB(40, 40, 40), RGB(150, 150, 150));
    label.SetText(L"Output folder:");
    SkinRect s = m_layout.GetSkinRect("Button", "Spin_Button");
    // The spin picture is a grid of two by two cells, and the control is one cell in size.
    int spinW = s.Width() / 2, spinH = s.Height() / 2;
    Make(edit, WC_EDIT, L"00:05:30", 0, S(222), S(92), S(90), spinH - 2, 1006);
    edit.SetTimeMask(true);
    // The rounded parts are added instead of rounding their sum, which keeps the gap at 6 pixels:
    // at 1.25, S(222) + S(90) is 278 + 113 = 391, but S(312) is 390. The spin reaches one pixel
    // above and one below the edit.
    Make(spin, UPDOWN_CLASSW, L"", 0, S(222) + S(90) + 6, S(92) - 1, spinW, spinH, 1007);
    spin.SetArrowImage(m_sheet, s.left, s.top, s.right, s.bottom);
    spin.SetBackgroundImage(m_background, S(222) + S(90) + 6, S(92) - 1, spinW, spinH);
    spin.SetEnabledLook(true);

    Make(group, WC_BUTTON, L"Conversion", BS_GROUPBOX, S(20), S(130), S(380), S(80), 1008);
    Make(progress, PROGRESS_CLASSW, L"", 0, S(40), S(160), S(200), S(12), 1009);
    progress.SetRange32(0, 100);
    progress.SetPos(40);
    Make(volume, PROGRESS_CLASSW, L"", 0, S(420), S(20), 22, S(100), 1010);
    volume.SetRange(0, 255);
    volume.SetPos(170);
    volume.m_pBackground = m_background;
    volume.m_pImage = m_sheet;
    volume.m_backgroundX = S(420);
    volume.m_backgroundY = S(20);

    panel.Create(&m_host, CRect(S(20), S(230), S(20) + 400, S(230) + 44));
    panel.SetPictures(m_background, m_sheet);
    // An empty query leaves the sampler without processors, so it reads zero and the machine's
    // real load stays out of the picture.
    panel.Sampler().Init(CpuUsageSampler::Query(), [] { return DWORD{0}; });
    panel.KeepSamplerSetup(true);
    panel.SetSamplingInterval(60000);
    panel.StartSampling();
    // These two values are put in by hand so that the panel has something to show.
    panel.AddReading(30);
    panel.AddReading(60);
    panel.StopSampling(); // stopped: the picture stays still
}
