// CQXPerformanceView: the processor load panel ("CPU:" and a percentage, a scrolling bar
// graph), with a GPU acceleration switch and an options button. A sampling thread reads the
// load every 500 ms and only posts it: the GUI thread shifts the graph, draws the new column
// and repaints, so no window or GDI object is touched from the other thread. Sampling can be
// started again after it was stopped; stopping wakes the thread at once.
#pragma once

#include "controls/cpu_usage_sampler.h"
#include "controls/skinned_paint.h"

#include <atomic>
#include <memory>

// Posted to the application's main window when the options button is clicked: wParam 0,
// lParam the switch state.
#define WM_GPU_OPTION_CHANGED (WM_USER + 142)

class CQXPerformanceView : public CWnd {
public:
    static constexpr UINT kControlId = 1419;
    static LPCWSTR ClassName() { return L"CQXPerformanceView"; }

    CQXPerformanceView();
    ~CQXPerformanceView() override;

    BOOL Create(CWnd* parent, const RECT& rect, UINT id = kControlId);
    BOOL SetPictures(CDC* background, CDC* controls);
    void StartSampling();
    void StopSampling();
    void LoadSkinColors();
    void SetGpuOn(bool on);
    bool IsGpuOn() const { return m_gpuOn; }
    void SetGpuDisabled(bool disabled);
    bool IsRunning() const { return m_running; }
    double LatestValue() const { return m_latest; }
    // The sampler that the panel reads; tests script it before StartSampling.
    CpuUsageSampler& Sampler() { return m_sampler; }
    // Lets StartSampling keep a sampler that the caller initialised itself.
    void KeepSamplerSetup(bool keep) { m_keepSampler = keep; }
    // Adds one reading to the graph as the sampling thread's message does (GUI thread).
    void AddReading(double percent);
    // Time between two readings (500 ms); tests that add readings themselves set a long one.
    void SetSamplingInterval(DWORD ms) { m_intervalMs = ms; }

    // Layout after StartSampling, client coordinates.
    CRect CurveArea() const { return m_curveArea; }
    CRect GpuSwitch() const { return m_gpuSwitch; }
    CRect OptionsButton() const { return m_optionsButton; }
    CPoint NumberPosition() const { return m_numberPos; }

    static constexpr int kCurveWidth = 175;
    static constexpr int kCurveHeight = 20;
    static constexpr int kIntervalMs = 500;

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC*) { return skinned::NoErase(); }
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnLButtonDown(UINT, CPoint) {}
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg LRESULT OnReading(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    static UINT SamplingThread(LPVOID self);
    void Layout();
    void ClearCurve();
    CRect SkinPicture(const char* name) const;

    CpuUsageSampler m_sampler;
    bool m_keepSampler = false;
    double m_latest = 0;
    CRect m_curveArea;
    CDC m_curveDc;
    CBitmap m_curveBitmap;
    CBitmap* m_curveOld = nullptr;
    int m_curveGap = 4;
    int m_curveTop = 10;
    std::atomic<bool> m_running{false};
    bool m_optionsHover = false;
    bool m_gpuHover = false;
    bool m_gpuOn = false;
    bool m_gpuDisabled = false;
    bool m_tracking = false;
    HANDLE m_done = nullptr;
    HANDLE m_stop = nullptr; // wakes the sampling thread at once when sampling stops
    DWORD m_intervalMs = kIntervalMs;
    COLORREF m_textColour = 0;
    COLORREF m_pointColour = 0;
    COLORREF m_curveBackground = 0;
    CPen m_pointPen;
    CPoint m_numberPos;
    CPoint m_gpuTextPos;
    CRect m_gpuSwitch;
    CRect m_optionsButton;
    CRect m_backgroundOrigin;
    CRect m_optionsPicture;
    CRect m_switchOffPicture;
    CRect m_switchOnPicture;
    CDC* m_background = nullptr;
    CDC* m_controls = nullptr;
};
