// One optical drive of the disc SDK: finds the machine's burners, reads the inserted disc's
// type and blank state, and burns a DVD-Video "VIDEO_TS" folder track-at-once while keeping
// a percentage that other threads poll. BurnWorkerThread runs one burn with the settings and
// paths of the process-wide BurnContext.
#pragma once

#include "mfc/cstring.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct BURN_SPEED {
    int32_t speed = 11080;    // KB/s
    char label[10] = "8.0x";  // NUL-padded
};

struct BURN_SETTINGS {
    bool sendOpc = true;
    BURN_SPEED speed;
    int32_t unused = 0;
    bool testWrite = false;   // the drive simulates; the session is not closed
};

class CDevice {
public:
    enum : int32_t { STATE_IDLE = 0, STATE_BURNING = 1, STATE_CANCELLED = 6 };
    enum : int32_t { RESULT_NONE = 0, RESULT_FAILED = 1, RESULT_SUCCEEDED = 2 };
    static constexpr int kBurnerSlots = 26;
    static constexpr int kBurnerSlotBytes = 260;

    CDevice();
    // An ANSI root name ("E:"); a name of 1024 bytes or more leaves the device nameless, so
    // that it opens nothing.
    explicit CDevice(const char* deviceName);
    virtual ~CDevice();
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    // Root names of the burners, C: to Z:, into consecutive entries; the rest stay as set.
    static void EnumerateBurners(char (*names)[kBurnerSlotBytes]);

    bool Open();
    void Close() { CloseGrabber(); }
    bool ReadDiscType();
    int32_t GetDiscType() const { return m_discType; }
    bool IsDiscBlank();
    bool TestUnitReady();
    bool SetSpeeds(BURN_SPEED& speed);
    // True only when the disc was written (and, unless a test write, its session closed);
    // a cancelled write is no success.
    bool BurnVideoTsTree(BURN_SETTINGS& settings, const char* videoTsFolder, const char* volumeLabel);
    int32_t GetPercent();
    void SetPercent(int32_t percent);
    void OnProgress(int32_t reason, int64_t total, int64_t done);
    void Cancel();

    int32_t State() const { return m_state; }
    int32_t Result() const { return m_result; }
    void SetResult(int32_t result) { m_result = result; }
    const char* DeviceName() const { return m_name; }
    // The last SDK failure: its number (0 none) and text.
    int32_t LastException() const { return m_lastException; }
    const char* ExceptionText() const { return m_exceptionText; }

private:
    bool OpenGrabber(bool forBurning);
    void CloseGrabber();
    bool Call(int32_t result);
    static void ProgressCallback(int32_t reason, void* context, void* p1, void* p2);

    char m_name[1024] = {};
    void* m_grabber = nullptr;
    std::mutex m_percentLock;
    int32_t m_percent = 0;
    std::atomic<int32_t> m_state{STATE_IDLE};
    std::atomic<int32_t> m_discType{0};
    std::atomic<int32_t> m_result{RESULT_NONE};
    uint32_t m_systemError = 31;
    char m_exceptionText[1024] = {};
    uint8_t m_failure[54] = {};
    int32_t m_lastException = 0;
};

// The process-wide record of the one burn that may run.
struct BurnContext {
    CDevice* device = nullptr;
    BURN_SETTINGS settings;
    CString videoTsFolder;
    CString discTitle;
    bool success = false;
    CString drive;
};

BurnContext& TheBurnContext();
// Sets the fixed settings (send OPC, 11080 KB/s "8.0x", no test write).
void InitBurnContext(BurnContext& context);

// One burn: 1 on success (result 2), 0 on failure (result 1).
uint32_t BurnWorkerThread(BurnContext& context);
