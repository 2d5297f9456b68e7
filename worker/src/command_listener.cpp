// The command listener: takes the commands addressed to this process from the control
// block and acts on them (start or resume, pause, stop, cancel).
#include "converting.h"

#include "win/module.h"

uint32_t CConverting::CommandListenerThread(void* controller)
{
    auto* self = static_cast<CConverting*>(controller);
    ReceivedCommand received;
    for (;;) {
        if (ThreadLib::StopRequested())
            break;
        if (self->m_control.Receive(self->m_ownPid, 100, received) == ReceiveResult::Received) {
            if (received.command == REQ_STOP) {
                self->StopConversion();
                self->m_control.Acknowledge();
                break;
            }
            self->m_command = received.command;
            self->m_receivedPid = received.pid;
            self->m_received = std::move(received.block);
            self->m_control.Acknowledge();
            self->DispatchCommand();
        }
        if (self->m_command == REQ_QUIT || self->m_stopReporting)
            break;
    }
    self->m_listenerEnded = 1;
    return 0;
}

void CConverting::ResumeIfPaused()
{
    ThreadLib::ResumeSuspended(m_conversionThread);
    m_state = TS_RUNNING;
    m_code = TC_RUNNING;
    if (m_conversionStarted == 0)
        m_startSignal.Release();
}

void CConverting::DispatchCommand()
{
    switch (m_command.load()) {
    case REQ_START:
    case REQ_START_WAITING:
        if (m_state == TS_PAUSED) {
            ResumeIfPaused();
            return;
        }
        // One conversion per process: a start while converting changes nothing.
        if (m_conversionStarted != 0)
            return;
        if (m_received)
            LoadTask(*m_received);
        if (m_conversionThread == 0) {
            m_conversionThread = ThreadLib::CreateThread(&ConversionThread, this);
            ThreadLib::SetThreadPriority(m_conversionThread, 0);
            ThreadLib::ResumeThread(m_conversionThread);
        }
        m_startSignal.Release();
        return;
    case REQ_PAUSE:
    {
        // A conversion that has just ended keeps its final state: only a waiting or
        // running one becomes paused.
        int32_t state = m_state.load();
        while ((state == TS_READY || state == TS_RUNNING) && !m_state.compare_exchange_weak(state, TS_PAUSED)) {
        }
        if (state != TS_READY && state != TS_RUNNING)
            return;
        m_code = TC_PAUSED;
        ThreadLib::SuspendThread(m_conversionThread);
        return;
    }
    case REQ_STOP:
        StopConversion();
        return;
    default:
        CancelConversion();
        return;
    }
}

int CConverting::StopConversion()
{
    if (m_state == TS_PAUSED)
        ResumeIfPaused();
    m_engine->Abort();
    // A stopped conversion that splits nothing leaves no partial file; only the files this
    // conversion created go, never one that stood at the output path before.
    if (m_job.splitTime == 0 && m_job.splitSize == 0)
        m_engine->RemoveCreatedOutputFiles();
    return 0;
}

void CConverting::CancelConversion()
{
    if (m_job.mftPath == 1) {
        if (m_conversionThread != 0)
            ThreadLib::KillThread(m_conversionThread);
        m_code = TC_STOPPED;
        m_state = TS_STOPPED;
    } else if (m_code == TC_PAUSED) {
        ThreadLib::ResumeSuspended(m_conversionThread);
        if (m_conversionStarted == 0)
            m_startSignal.Release();
    }
    m_engine->Abort();
    if (m_job.mftPath == 1 && m_mftModule) {
        if (auto release = ExportAs<MftFreeFn>(GetProcAddress(m_mftModule, "MFTFree")))
            release();
    }
}
