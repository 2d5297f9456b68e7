// The thread library: the thread table, the start routine and the cooperative controls.
//
// One library lock (a mutex) guards the table, every record and every library step,
// including the end-of-thread step that an ending thread runs. Lookups therefore never
// race with unregistration, and a hard kill (done while holding the lock) can never stop
// a thread inside a library step. Each thread also has a small control block (pause and
// stop requests, the ended flag) shared between its record and the thread itself, so a
// thread can wait at its safe points without holding the library lock.
#include "engine/thread_lib.h"

#include "engine/ptr_list.h"
#include "win/thread_locale.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cxxabi.h>
#include <memory>
#include <mutex>

namespace {

struct ThreadControl {
    std::mutex lock;
    std::condition_variable wake;
    bool pause = false;
    bool stop = false;
    bool ended = false;
};

struct ThreadRecord {
    HANDLE handle = nullptr;
    uint32_t id = 0;
    int32_t state = 0; // 1 created and suspended, 2 started, 0 ended or killed
    CString name;
    bool named = false;
    ThreadLib::Routine routine = nullptr;
    void* argument = nullptr;
    std::unique_ptr<ThreadLib::Semaphore> semaphore;
    PtrList firstWaiters;
    PtrList secondWaiters;
    std::shared_ptr<ThreadControl> control = std::make_shared<ThreadControl>();
    uint64_t epoch = 0;
};

struct Library {
    std::timed_mutex lock; // the library lock
    std::atomic<bool> open{false}; // also cleared by a Shutdown that could not take the lock
    int tableSize = 0;
    std::unique_ptr<PtrList[]> buckets;
    ThreadRecord* starter = nullptr;
    uint64_t epoch = 0; // raised by every Startup, so late threads of an old run keep away
};

// Never destroyed: threads may still end while the program's static data goes away.
Library& Lib()
{
    static Library* library = new Library;
    return *library;
}

// The calling thread's control block; the thread's start routine keeps it alive (a plain
// pointer, so a terminated thread leaves no thread-exit clean-up behind).
thread_local ThreadControl* t_control = nullptr;

using LibGuard = std::lock_guard<std::timed_mutex>;

uint32_t BucketOf(uint32_t id, int tableSize)
{
    return static_cast<uint32_t>((id >> 3) * 0x9E3779B1u) % static_cast<uint32_t>(tableSize);
}

// Caller holds the library lock.
ThreadRecord* FindRecord(uint32_t id)
{
    Library& lib = Lib();
    if (!lib.open || id == 0)
        return nullptr;
    PtrList& bucket = lib.buckets[BucketOf(id, lib.tableSize)];
    for (PtrList::Node* node = bucket.Head(); node; node = PtrList::Next(node)) {
        auto* record = static_cast<ThreadRecord*>(node->item);
        if (record->id == id)
            return record;
    }
    return nullptr;
}

bool Register(ThreadRecord* record)
{
    Library& lib = Lib();
    return lib.buckets[BucketOf(record->id, lib.tableSize)].AddTail(record) == 1;
}

void Unregister(ThreadRecord* record)
{
    Library& lib = Lib();
    lib.buckets[BucketOf(record->id, lib.tableSize)].Remove(record);
}

void WakeWaiters(PtrList& waiters)
{
    for (PtrList::Node* node = waiters.Head(); node; node = PtrList::Next(node))
        static_cast<ThreadRecord*>(node->item)->semaphore->Release();
}

void RequestStop(ThreadControl& control)
{
    std::lock_guard guard(control.lock);
    control.stop = true;
    control.wake.notify_all();
}

void MarkEnded(ThreadControl& control)
{
    std::lock_guard guard(control.lock);
    control.ended = true;
    control.wake.notify_all();
}

void ReportException(const CString& threadName)
{
    CString text = ThreadLib::ExceptionReportText(threadName);
    HANDLE source = RegisterEventSourceW(nullptr, L"ThreadLib");
    if (!source)
        return;
    LPCWSTR strings[] = {text.GetString()};
    ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
}

CString NameOf(uint32_t id)
{
    LibGuard guard(Lib().lock);
    ThreadRecord* record = FindRecord(id);
    return record ? record->name : CString();
}

// The end-of-thread step: unregisters and frees the record, unless a kill took it already.
// After a shutdown (or a new start) the table no longer holds the record, so nobody can
// reach it any more: the thread frees it without touching the table.
void EndOfThread(ThreadRecord* record, uint32_t id, uint64_t epoch)
{
    LibGuard guard(Lib().lock);
    if (!Lib().open || Lib().epoch != epoch) {
        CloseHandle(record->handle);
        delete record;
        return;
    }
    if (FindRecord(id) != record)
        return;
    Unregister(record);
    CloseHandle(record->handle);
    record->state = 0;
    WakeWaiters(record->firstWaiters);
    WakeWaiters(record->secondWaiters);
    delete record;
}

// What a new thread needs, owned by the thread: it never reads its record except in its
// end step, under the library lock, after checking that the record is still registered.
struct StartPacket {
    ThreadRecord* record;
    uint64_t epoch;
    ThreadLib::Routine routine;
    void* argument;
    std::shared_ptr<ThreadControl> control;
};

std::atomic<LCID> g_localeSetting{0};

unsigned __stdcall ThreadStart(void* parameter)
{
    if (LCID locale = g_localeSetting.load())
        SetThreadLocale(locale);
    std::unique_ptr<StartPacket> packet(static_cast<StartPacket*>(parameter));
    const uint32_t id = GetCurrentThreadId();
    std::shared_ptr<ThreadControl> control = packet->control;
    t_control = control.get();

    uint32_t result = 0;
    bool stopBeforeStart;
    {
        std::lock_guard guard(control->lock);
        stopBeforeStart = control->stop;
    }
    if (!stopBeforeStart) {
        try {
            result = packet->routine(packet->argument);
        } catch (abi::__forced_unwind&) {
            throw; // thread cancellation must unwind on
        } catch (...) {
            result = 0;
            ReportException(NameOf(id));
        }
    }
    EndOfThread(packet->record, id, packet->epoch);
    MarkEnded(*control);
    t_control = nullptr;
    return result;
}

int PriorityOfLevel(int level)
{
    static const int kPriorities[] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                                      THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL,
                                      THREAD_PRIORITY_HIGHEST};
    return kPriorities[level];
}

} // namespace

// ---- Semaphore ----

void ThreadLib::SetLocaleSetting(LCID locale) { g_localeSetting.store(locale); }

LCID ThreadLib::LocaleSetting() { return g_localeSetting.load(); }

ThreadLib::Semaphore::Semaphore(LONG initialCount, LONG maximumCount)
    : m_initialCount(initialCount), m_maximumCount(maximumCount)
{
    m_handle = CreateSemaphoreW(nullptr, initialCount, maximumCount, nullptr);
}

ThreadLib::Semaphore::~Semaphore() { Close(); }

int ThreadLib::Semaphore::Wait() { return WaitFor(INFINITE); }

int ThreadLib::Semaphore::WaitFor(DWORD milliseconds)
{
    if (!m_handle)
        return 0;
    return WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0 ? 1 : 0;
}

int ThreadLib::Semaphore::Release()
{
    if (!m_handle)
        return 0;
    return ReleaseSemaphore(m_handle, 1, nullptr) ? 1 : 0;
}

void ThreadLib::Semaphore::Close()
{
    if (m_handle) {
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
}

// ---- Library life ----

int ThreadLib::Startup(int tableSize)
{
    // Windows Sockets need no start-up here; the library itself is all there is to start.
    return Init(tableSize) != 0 ? 1 : 0;
}

uint32_t ThreadLib::Init(int tableSize)
{
    if (tableSize <= 0)
        return 0;
    Library& lib = Lib();
    LibGuard guard(lib.lock);
    if (lib.open)
        return 0;
    lib.buckets.reset(new (std::nothrow) PtrList[tableSize]);
    if (!lib.buckets)
        return 0;
    lib.tableSize = tableSize;
    ++lib.epoch;
    lib.open = true;

    auto* starter = new (std::nothrow) ThreadRecord;
    if (starter) {
        starter->handle = GetCurrentThread();
        starter->id = GetCurrentThreadId();
        starter->state = 2;
        starter->epoch = lib.epoch;
        starter->semaphore = std::make_unique<Semaphore>();
    }
    if (!starter || starter->id == 0 || !starter->semaphore->IsValid() || !Register(starter)) {
        delete starter;
        lib.buckets.reset();
        lib.open = false;
        return 0;
    }
    lib.starter = starter;
    return starter->id;
}

int ThreadLib::Shutdown()
{
    Library& lib = Lib();
    std::unique_lock<std::timed_mutex> guard(lib.lock, std::chrono::milliseconds(2000));
    if (!guard.owns_lock()) {
        // A library step is stuck: leave the table allocated (it is unreachable once the
        // library is closed) rather than free it under that step.
        lib.open = false;
        return 1;
    }
    if (lib.open) {
        lib.open = false;
        lib.buckets.reset(); // frees the nodes; records of threads still running stay theirs
        delete lib.starter;
        lib.starter = nullptr;
    }
    return 1;
}

int ThreadLib::Cleanup() { return Shutdown() != 0 ? 1 : 0; }

// ---- Thread operations ----

uint32_t ThreadLib::CreateThread(Routine routine, void* argument)
{
    if (!routine)
        return 0;
    Library& lib = Lib();
    LibGuard guard(lib.lock);
    if (!lib.open)
        return 0;
    auto* record = new (std::nothrow) ThreadRecord;
    if (!record)
        return 0;
    record->routine = routine;
    record->argument = argument;
    record->epoch = lib.epoch;
    record->semaphore = std::make_unique<Semaphore>();
    auto* packet = new (std::nothrow) StartPacket{record, lib.epoch, routine, argument, record->control};
    if (!packet) {
        delete record;
        return 0;
    }
    unsigned id = 0;
    auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ThreadStart, packet, CREATE_SUSPENDED, &id));
    if (!handle) {
        delete packet;
        delete record;
        return 0;
    }
    record->handle = handle;
    record->id = id;
    record->state = 1;
    if (id == 0 || !record->semaphore->IsValid() || !Register(record)) {
        // Never started and not registered: let it run straight to its end step, which
        // finds no record of it, and forget it.
        RequestStop(*record->control);
        ::ResumeThread(handle);
        CloseHandle(handle);
        delete record;
        return 0;
    }
    return id;
}

int ThreadLib::SetThreadName(uint32_t threadId, const wchar_t* name)
{
    LibGuard guard(Lib().lock);
    ThreadRecord* record = FindRecord(threadId);
    if (!record)
        return 0;
    record->name = name ? name : L"";
    record->named = name != nullptr;
    return 1;
}

int ThreadLib::ResumeThread(uint32_t threadId)
{
    LibGuard guard(Lib().lock);
    ThreadRecord* record = FindRecord(threadId);
    if (!record || record->state != 1 || ::ResumeThread(record->handle) == static_cast<DWORD>(-1))
        return 0;
    record->state = 2;
    return 1;
}

int ThreadLib::SuspendThread(uint32_t threadId)
{
    LibGuard guard(Lib().lock);
    ThreadRecord* record = FindRecord(threadId);
    if (!record)
        return 0;
    std::lock_guard controlGuard(record->control->lock);
    record->control->pause = true;
    return 1;
}

int ThreadLib::ResumeSuspended(uint32_t threadId)
{
    LibGuard guard(Lib().lock);
    ThreadRecord* record = FindRecord(threadId);
    if (!record)
        return 0;
    std::lock_guard controlGuard(record->control->lock);
    record->control->pause = false;
    record->control->wake.notify_all();
    return 1;
}

int ThreadLib::SetThreadPriority(uint32_t threadId, int level)
{
    if (level < 0 || level > 4)
        return 0;
    LibGuard guard(Lib().lock);
    ThreadRecord* record = FindRecord(threadId);
    if (!record)
        return 0;
    return ::SetThreadPriority(record->handle, PriorityOfLevel(level));
}

int ThreadLib::KillThread(uint32_t threadId)
{
    Library& lib = Lib();
    std::shared_ptr<ThreadControl> control;
    {
        LibGuard guard(lib.lock);
        ThreadRecord* record = FindRecord(threadId);
        if (!record)
            return 0;
        control = record->control;
        RequestStop(*control);
        if (record->state == 1 && ::ResumeThread(record->handle) != static_cast<DWORD>(-1))
            record->state = 2; // a thread never started ends at once
        if (threadId == GetCurrentThreadId())
            return 1;
    }
    {
        std::unique_lock wait(control->lock);
        if (control->wake.wait_for(wait, std::chrono::milliseconds(kKillJoinMs), [&] { return control->ended; }))
            return 1;
    }
    // Last resort: the thread did not reach a safe point in time.
    ThreadRecord* record;
    {
        LibGuard guard(lib.lock);
        record = FindRecord(threadId);
        if (!record || record->control != control)
            return 1; // it ended meanwhile
        if (!TerminateThread(record->handle, 0))
            return 0;
        Unregister(record);
        CloseHandle(record->handle);
        record->state = 0;
    }
    WakeWaiters(record->firstWaiters);
    WakeWaiters(record->secondWaiters);
    {
        LibGuard guard(lib.lock);
        delete record;
    }
    MarkEnded(*control);
    return 1;
}

std::optional<ThreadLib::ThreadInfo> ThreadLib::FindThread(uint32_t threadId)
{
    LibGuard guard(Lib().lock);
    ThreadRecord* record = FindRecord(threadId);
    if (!record)
        return std::nullopt;
    ThreadInfo info;
    info.id = record->id;
    info.state = record->state;
    info.name = record->name;
    std::lock_guard controlGuard(record->control->lock);
    info.pauseRequested = record->control->pause;
    return info;
}

// ---- Safe points ----

bool ThreadLib::SafePoint()
{
    ThreadControl* control = t_control;
    if (!control)
        return false;
    std::unique_lock wait(control->lock);
    control->wake.wait(wait, [&] { return !control->pause || control->stop; });
    return control->stop;
}

bool ThreadLib::StopRequested()
{
    ThreadControl* control = t_control;
    if (!control)
        return false;
    std::lock_guard guard(control->lock);
    return control->stop;
}

bool ThreadLib::SleepOrStop(DWORD milliseconds)
{
    ThreadControl* control = t_control;
    if (!control) {
        Sleep(milliseconds);
        return false;
    }
    {
        std::unique_lock wait(control->lock);
        if (control->wake.wait_for(wait, std::chrono::milliseconds(milliseconds), [&] { return control->stop; }))
            return true;
    }
    return SafePoint();
}

CString ThreadLib::ExceptionReportText(const wchar_t* threadName)
{
    constexpr int kBufferChars = 1024; // including the terminator
    CString text = L"ThreadLib::Thread Exception::";
    if (threadName)
        text += threadName;
    if (text.GetLength() > kBufferChars - 1)
        text = text.Left(kBufferChars - 1);
    return text;
}

// ---- Time texts ----

CString FormatSecondsHms(uint32_t seconds)
{
    CString text;
    text.Format(L"%02d:%02ld:%02ld", static_cast<int32_t>(seconds / 3600),
                static_cast<int32_t>((seconds / 60) % 60), static_cast<int32_t>(seconds % 60));
    return text;
}

namespace {

int LeadingDecimal(const CString& piece)
{
    int value = 0;
    for (int i = 0; i < piece.GetLength(); ++i) {
        wchar_t c = piece[i];
        if (c < L'0' || c > L'9')
            break;
        value = value * 10 + (c - L'0');
    }
    return value;
}

} // namespace

int ParseHmsToSeconds(const CString& text)
{
    int hours = LeadingDecimal(text.Left(2));
    int minutes = LeadingDecimal(text.Mid(3, 4));
    int seconds = LeadingDecimal(text.Right(2));
    return hours * 3600 + minutes * 60 + seconds;
}
