/*
 * Finds the machine's disc burners and burns a finished VIDEO_TS folder to one of them through the
 * StarBurn SDK. A CDevice owns one SDK handle, the grabber: questions such as the disc type open
 * it and close it again, while a burn holds it until it ends. During the write the SDK calls back
 * and the percentage is stored under a lock of its own, so that another thread can poll it.
 * BurnWorkerThread runs a burn from a BurnContext and leaves the outcome in the device.
 */
#include "disc/burn_device.h"

#include "discsdk/starburn.h"
#include "win/drives.h"
#include "win/text.h"

#include <cstdio>
#include <cstring>
#include <cwctype>

namespace {

// The group of arguments every drive call takes after the handle.
#define SDK_CALL_RECORD m_exceptionText, sizeof m_exceptionText, &m_systemError, m_failure

std::string Narrow(const CString& text) { return win::ToUtf8(text.View()); }

} // namespace

CDevice::CDevice() = default;

CDevice::CDevice(const char* deviceName)
{
    // A name that does not fit together with its terminating zero is dropped whole, never cut
    // short.
    if (deviceName && std::strlen(deviceName) < sizeof m_name)
        std::strcpy(m_name, deviceName);
}

CDevice::~CDevice()
{
    CloseGrabber();
}

bool CDevice::Call(int32_t result)
{
    m_lastException = result;
    return result == STARBURN_OK;
}

bool CDevice::OpenGrabber(bool forBurning)
{
    // An open grabber is reused whatever forBurning asks. One opened for a question has no
    // progress callback, so it must be closed before a burn opens its own.
    if (m_grabber)
        return true;
    if (!m_name[0])
        return false;
    m_systemError = 31;
    return Call(StarBurn_CdvdBurnerGrabber_CreateEx(&m_grabber, SDK_CALL_RECORD,
                                                    forBurning ? &CDevice::ProgressCallback : nullptr, this, m_name,
                                                    forBurning ? 0 : 1)) &&
           m_grabber != nullptr;
}

void CDevice::CloseGrabber()
{
    if (m_grabber)
        StarBurn_Destroy(&m_grabber);
    // With the handle cleared, a second call (the destructor makes one) does nothing and
    // OpenGrabber starts afresh.
    m_grabber = nullptr;
}

// Fills the slots with drive roots such as "D:", three bytes each with the zero. A drive is listed
// when Windows calls it a CD drive, its device name holds a CdRom number, the SDK can open it and
// its product text lacks "rom". The number of slots filled is not returned; the others keep what
// the caller put there.
void CDevice::EnumerateBurners(char (*names)[kBurnerSlotBytes])
{
    int stored = 0;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        char root[3] = {letter, ':', '\0'};
        const std::wstring wideRoot = win::FromUtf8(root);
        if (GetDriveTypeW(wideRoot.c_str()) != DRIVE_CDROM)
            continue;
        char target[MAX_PATH] = {};
        if (QueryDosDeviceA(root, target, sizeof target) == 0)
            continue;
        const char* at = std::strstr(target, "\\Device\\CdRom");
        if (!at)
            continue;
        // The number follows the 13 characters of "\Device\CdRom": "\Device\CdRom1" gives 1, and
        // the SDK is asked for "CdRom1".
        unsigned number = 0;
        if (std::sscanf(at + 13, "%u", &number) != 1)
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "CdRom%u", number);
        void* grabber = nullptr;
        char text[1024] = {};
        uint32_t systemError = 31;
        uint8_t failure[54] = {};
        if (StarBurn_CdvdBurnerGrabber_CreateEx(&grabber, text, sizeof text, &systemError, failure, nullptr, nullptr,
                                                name, 1) != STARBURN_OK ||
            !grabber)
            continue;
        char vendor[1024] = {}, product[1024] = {}, revision[1024] = {};
        int32_t size = 1024;
        StarBurn_CdvdBurnerGrabber_GetDeviceInformation(grabber, vendor, product, revision, &size);
        std::wstring id = win::FromUtf8(product);
        for (wchar_t& c : id)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        const bool readerOnly = id.find(L"rom") != std::wstring::npos;
        StarBurn_Destroy(&grabber);
        if (readerOnly)
            continue;
        // Tested before the store, so one burner too many ends the search instead of writing past
        // the last slot.
        if (stored == kBurnerSlots)
            break;
        std::memcpy(names[stored++], root, sizeof root);
    }
}

bool CDevice::Open()
{
    return OpenGrabber(false);
}

bool CDevice::ReadDiscType()
{
    if (!Open())
        return false;
    m_discType = StarBurn_CdvdBurnerGrabber_GetInsertedDiscType(m_grabber);
    CloseGrabber();
    return true;
}

// False also when the drive cannot be opened or does not answer; the caller cannot tell that from
// a written disc.
bool CDevice::IsDiscBlank()
{
    if (!Open())
        return false;
    uint8_t blank = 0;
    const bool asked = Call(StarBurn_CdvdBurnerGrabber_IsDiscBlank(m_grabber, SDK_CALL_RECORD, &blank));
    CloseGrabber();
    return asked && blank != 0;
}

bool CDevice::TestUnitReady()
{
    // This call does not open the drive itself: the caller must already hold the grabber, as
    // BurnVideoTsTree does.
    if (!m_grabber)
        return false;
    m_systemError = 31;
    return Call(StarBurn_CdvdBurnerGrabber_TestUnitReady(m_grabber, SDK_CALL_RECORD));
}

// The speed is request and answer in one: on success it holds the write speed the drive reports as
// in use, which may differ from the one asked for.
bool CDevice::SetSpeeds(BURN_SPEED& speed)
{
    if (!m_grabber)
        return false;
    const uint32_t write =
        m_discType == 18 || m_discType == 19 ? STARBURN_SPEED_FASTEST : static_cast<uint32_t>(speed.speed);
    if (!Call(StarBurn_CdvdBurnerGrabber_SetSpeeds(m_grabber, SDK_CALL_RECORD, STARBURN_SPEED_FASTEST, write)))
        return false;
    uint32_t read = 0, maxRead = 0, inUse = 0, maxWrite = 0;
    if (!Call(StarBurn_CdvdBurnerGrabber_GetSpeeds(m_grabber, SDK_CALL_RECORD, &read, &maxRead, &inUse, &maxWrite)))
        return false;
    speed.speed = static_cast<int32_t>(inUse);
    return true;
}

// Builds the SDK's tree, opens the drive with the progress callback, checks and sets it up,
// writes, then closes the session. The tree is held by a local pointer only, so each way out after
// its creation must destroy it.
bool CDevice::BurnVideoTsTree(BURN_SETTINGS& settings, const char* videoTsFolder, const char* volumeLabel)
{
    void* tree = nullptr;
    int32_t treeError = 0;
    if (!Call(StarBurn_DVDVideo_Create(&tree, videoTsFolder, 1, m_exceptionText, sizeof m_exceptionText, &treeError,
                                       volumeLabel, "StarBurnPublisher", "StarBurnApplication", 2006, 10, 20, 12, 10,
                                       0, 50)) ||
        !tree)
        return false;
    auto giveUp = [&] {
        CloseGrabber();
        StarBurn_DVDVideo_Destroy(tree);
        return false;
    };
    if (!OpenGrabber(true)) {
        StarBurn_DVDVideo_Destroy(tree);
        return false;
    }
    uint8_t modes[4] = {};
    uint8_t bupSupported = 0, bupOn = 0;
    if (!TestUnitReady() ||
        !Call(StarBurn_CdvdBurnerGrabber_ProbeSupportedWriteModes(m_grabber, SDK_CALL_RECORD, &modes[0], &modes[1],
                                                                   &modes[2], &modes[3])) ||
        !modes[0] || !Call(StarBurn_CdvdBurnerGrabber_GetBUP(m_grabber, SDK_CALL_RECORD, &bupSupported, &bupOn)))
        return giveUp();
    uint64_t size = 0;
    StarBurn_DVDVideo_GetSizeInUCHARs(tree, &size);
    StarBurn_CdvdBurnerGrabber_SetBUP(m_grabber, SDK_CALL_RECORD, 1);
    SetSpeeds(settings.speed);
    if (settings.sendOpc)
        StarBurn_CdvdBurnerGrabber_SendOPC(m_grabber, SDK_CALL_RECORD);
    void* root = nullptr;
    StarBurn_DVDVideo_GetTreePointer(tree, &root);
    SetPercent(0);
    m_state = STATE_BURNING;
    const bool wrote = Call(StarBurn_CdvdBurnerGrabber_TrackAtOnceFromTree(
        m_grabber, SDK_CALL_RECORD, root, 1, settings.testWrite ? 1 : 0, 0, 1, 5));
    // Read before the state returns to idle, which would wipe the mark that Cancel leaves while
    // the write call is still running.
    const bool cancelled = m_state == STATE_CANCELLED;
    m_state = STATE_IDLE;
    // A cancelled write left the disc unfinished: that is no success.
    if (cancelled || !wrote)
        return giveUp();
    if (!settings.testWrite && !Call(StarBurn_CdvdBurnerGrabber_CloseSession(m_grabber, SDK_CALL_RECORD)))
        return giveUp();
    SetPercent(100);
    CloseGrabber();
    StarBurn_DVDVideo_Destroy(tree);
    return true;
}

int32_t CDevice::GetPercent()
{
    std::lock_guard<std::mutex> hold(m_percentLock);
    return m_percent;
}

void CDevice::SetPercent(int32_t percent)
{
    std::lock_guard<std::mutex> hold(m_percentLock);
    m_percent = percent;
}

void CDevice::OnProgress(int32_t reason, int64_t total, int64_t done)
{
    if (reason == STARBURN_CALLBACK_PROGRESS) {
        // A total of 0 tells nothing (and must not divide).
        if (total <= 0)
            return;
        // Multiplied before dividing, or the integer division would give 0 until the very end: 300
        // of 1200 gives 30000 / 1200 = 25.
        const int32_t percent = static_cast<int32_t>(100 * done / total);
        std::lock_guard<std::mutex> hold(m_percentLock);
        if (percent != m_percent)
            m_percent = percent;
    } else if (reason == STARBURN_CALLBACK_WRITE_FINISHED) {
        SetPercent(100);
    }
}

void CDevice::ProgressCallback(int32_t reason, void* context, void* p1, void* p2)
{
    auto* device = static_cast<CDevice*>(context);
    if (!device)
        return;
    // Both counters arrive as pointers to 64-bit integers. A null pointer counts as 0, and
    // OnProgress ignores a total of 0.
    const int64_t total = p1 ? *static_cast<const int64_t*>(p1) : 0;
    const int64_t done = p2 ? *static_cast<const int64_t*>(p2) : 0;
    device->OnProgress(reason, total, done);
}

void CDevice::Cancel()
{
    if (!m_grabber)
        return;
    // Marked before the SDK is told to stop, so that the write call finds the mark as soon as it
    // returns.
    m_state = STATE_CANCELLED;
    StarBurn_CdvdBurnerGrabber_Cancel(m_grabber);
}

BurnContext& TheBurnContext()
{
    // Built once, on the first call, which C++ makes thread-safe for a local static; each caller
    // gets this same object.
    static BurnContext context = [] {
        BurnContext c;
        InitBurnContext(c);
        return c;
    }();
    return context;
}

void InitBurnContext(BurnContext& context)
{
    context.settings = BURN_SETTINGS{};
}

uint32_t BurnWorkerThread(BurnContext& context)
{
    CDevice* device = context.device;
    if (!device)
        return 0;
    if (!device->Open()) {
        device->SetResult(CDevice::RESULT_FAILED);
        return 0;
    }
    // The burn opens the drive again, with its progress callback.
    device->Close();
    char folder[1024] = {};
    const std::string folderText = Narrow(context.videoTsFolder);
    const std::string title = Narrow(context.discTitle);
    // At most 1023 bytes pass, as the copy below takes the terminating zero along.
    if (folderText.size() >= sizeof folder) {
        device->SetResult(CDevice::RESULT_FAILED);
        return 0;
    }
    std::memcpy(folder, folderText.c_str(), folderText.size() + 1);
    if (device->BurnVideoTsTree(context.settings, folder, title.c_str())) {
        context.success = true;
        device->SetResult(CDevice::RESULT_SUCCEEDED);
        return 1;
    }
    device->SetResult(CDevice::RESULT_FAILED);
    return 0;
}
