/*
 * Implements a chain of filters that lets a test follow single frames: numbered samples are
 * pushed, copied and recorded. PushPin::FillBuffer writes the frame number and times into a
 * sample, PassTransform copies it and forwards a change of type, and RecordingRenderer stores what
 * it saw under a lock and wakes a test blocked in WaitForCount. Pause, Run and Stop go into a
 * shared CallLog before the base class acts. A seek reaches PushPin through MoveTo, which sets the
 * frame and segment start that later samples are computed from. The filters hold a bare pointer to
 * the log, so it has to outlive them.
 */
#include "support/test_filters.h"

#include "testing/seekable_source_pin.h"

#include <chrono>
#include <cstring>

namespace dshow_test {

namespace {

void SetTestType(CMediaType* type, const GUID& subtype)
{
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&subtype);
    type->SetFormatType(&FORMAT_None);
    type->SetSampleSize(4);
}

// The pushing pin: frame n starts at n * 40 ms less the segment start.
class PushPin final : public test_dshow::SeekableSourcePin {
public:
    PushPin(PushSource* source, HRESULT* hr) : SeekableSourcePin(L"Push pin", hr, source, L"Out"), m_source(source) {}

    HRESULT GetMediaType(CMediaType* type) override
    {
        SetTestType(type, kSubtypeA);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
    {
        request->cBuffers = 2;
        // One sample carries one int, hence 4 bytes.
        request->cbBuffer = 4;
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(request, &actual);
    }
    HRESULT OnThreadStartPlay() override
    {
        // The segment is announced before its first frame and with the same start that FillBuffer
        // subtracts, so segment start plus sample time gives the media time again.
        return DeliverNewSegment(m_segmentStart, m_source->m_frames * kFrame, 1.0);
    }
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        {
            // The wait has no timeout: after CloseGate the pushing thread stays here until
            // OpenGate. The inner scope drops the lock before the sample is filled.
            std::unique_lock lock(m_source->m_gateLock);
            m_source->m_gateChanged.wait(lock, [this] { return m_source->m_gateOpen; });
        }
        int frame = m_next;
        // S_FALSE ends the stream. m_next is not advanced here, so further calls keep answering
        // S_FALSE until a seek moves it back.
        if (frame >= m_source->m_frames)
            return S_FALSE;
        ++m_next;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memcpy(data, &frame, sizeof(frame));
        sample->SetActualDataLength(sizeof(frame));
        // After a move to 3 * kFrame the next frame is 3 and its start is 3 * kFrame - 3 * kFrame
        // = 0, so times restart with the segment.
        REFERENCE_TIME start = frame * kFrame - m_segmentStart, stop = start + kFrame;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        // Just this one sample carries the new type. The default of -1 matches no frame, and a
        // seek to a later frame skips the change.
        if (frame == m_source->m_typeChangeFrame) {
            CMediaType changed;
            SetTestType(&changed, kSubtypeB);
            sample->SetMediaType(&changed);
        }
        return S_OK;
    }

private:
    // Positions in media time over the frames.
    LONGLONG Duration() const override { return m_source->m_frames * kFrame; }
    void OnSeek() override { m_source->m_log->Add(m_source->m_label + L" seek"); }
    void MoveTo(REFERENCE_TIME position) override
    {
        m_segmentStart = position;
        // The division rounds down to the frame that covers the position: 2.5 * kFrame gives frame
        // 2, which then starts at -0.5 * kFrame and ends at 0.5 * kFrame.
        m_next = static_cast<int>(position / kFrame);
    }

    PushSource* m_source;
    std::atomic<int> m_next{0};
    REFERENCE_TIME m_segmentStart = 0;
};

} // namespace

PushSource::PushSource(int frames, CallLog* log, std::wstring name)
    : CSource(L"Push source", nullptr, kTestSourceClass), m_frames(frames), m_log(log), m_label(std::move(name))
{
    HRESULT hr = S_OK;
    new PushPin(this, &hr); // the pin registers itself with the filter, which deletes it
}

HRESULT PushSource::Pause()
{
    // Logged before the base class runs, so the entry precedes whatever that call sets off.
    m_log->Add(m_label + L" pause");
    return CSource::Pause();
}

HRESULT PushSource::Run(REFERENCE_TIME start)
{
    m_log->Add(m_label + L" run");
    return CSource::Run(start);
}

HRESULT PushSource::Stop()
{
    m_log->Add(m_label + L" stop");
    return CSource::Stop();
}

void PushSource::CloseGate()
{
    std::lock_guard lock(m_gateLock);
    m_gateOpen = false;
}

void PushSource::OpenGate()
{
    {
        std::lock_guard lock(m_gateLock);
        m_gateOpen = true;
    }
    // Notified after the lock is released, so the woken thread can take it at once.
    m_gateChanged.notify_all();
}

PassTransform::PassTransform(CallLog* log) : CTransformFilter(L"Pass transform", nullptr, kTestTransformClass), m_log(log)
{
}

HRESULT PassTransform::Pause()
{
    m_log->Add(L"transform pause");
    return CTransformFilter::Pause();
}

HRESULT PassTransform::Run(REFERENCE_TIME start)
{
    m_log->Add(L"transform run");
    return CTransformFilter::Run(start);
}

HRESULT PassTransform::Stop()
{
    m_log->Add(L"transform stop");
    return CTransformFilter::Stop();
}

HRESULT PassTransform::CheckInputType(const CMediaType* type)
{
    return *type->Type() == MEDIATYPE_Video && (*type->Subtype() == kSubtypeA || *type->Subtype() == kSubtypeB)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PassTransform::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    // Each side is checked alone and the two may differ: A in with B out passes, so one side can
    // change its type before the other.
    return CheckInputType(in) == S_OK && CheckInputType(out) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PassTransform::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    request->cBuffers = 2;
    request->cbBuffer = 4;
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
}

HRESULT PassTransform::GetMediaType(int position, CMediaType* type)
{
    if (position < 0)
        return E_INVALIDARG;
    // Position 0, the input's current type, is the single type on offer; position 1 ends the
    // enumeration.
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = m_pInput->CurrentMediaType();
    return S_OK;
}

HRESULT PassTransform::Transform(IMediaSample* in, IMediaSample* out)
{
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    in->GetPointer(&from);
    out->GetPointer(&to);
    std::memcpy(to, from, static_cast<size_t>(in->GetActualDataLength()));
    out->SetActualDataLength(in->GetActualDataLength());
    // A new input type goes downstream with the first sample that has it.
    const CMediaType& current = m_pInput->CurrentMediaType();
    // GUID_NULL means no sample has passed yet, and the first one needs no type because the
    // connection already agreed on it. For inputs A, A, B, B only the third sample carries a type.
    if (m_lastSubtype != GUID_NULL && current.subtype != m_lastSubtype) {
        CMediaType copy(current);
        out->SetMediaType(&copy);
        m_pOutput->SetMediaType(&copy);
    }
    m_lastSubtype = current.subtype;
    return S_OK;
}

RecordingRenderer::RecordingRenderer(CallLog* log, std::wstring name)
    : CBaseRenderer(kTestRendererClass, L"Recording renderer", nullptr, nullptr), m_log(log), m_label(std::move(name))
{
    // Without this opt-in the input pin answers VFW_E_ALREADY_CONNECTED to a second
    // ReceiveConnection, even from its own peer.
    GetPin(0)->AcceptDynamicReconnection();
}

HRESULT RecordingRenderer::Pause()
{
    m_log->Add(m_label + L" pause");
    return CBaseRenderer::Pause();
}

HRESULT RecordingRenderer::Run(REFERENCE_TIME start)
{
    m_log->Add(m_label + L" run");
    return CBaseRenderer::Run(start);
}

HRESULT RecordingRenderer::Stop()
{
    m_log->Add(m_label + L" stop");
    return CBaseRenderer::Stop();
}

HRESULT RecordingRenderer::CheckMediaType(const CMediaType* type)
{
    // Only the major type counts, so a change of subtype is accepted and audio is refused.
    return *type->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT RecordingRenderer::DoRenderSample(IMediaSample* sample)
{
    Rendered rendered{};
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(&rendered.frame, data, sizeof(int));
    REFERENCE_TIME stop = 0;
    sample->GetTime(&rendered.sampleStart, &stop);
    // Tells a stream time of 0 read from a clock apart from the 0 left when there is none.
    rendered.hadClock = m_pClock != nullptr;
    if (m_pClock) {
        REFERENCE_TIME now = 0;
        m_pClock->GetTime(&now);
        rendered.streamTimeAt = now - m_tStart;
    }
    rendered.subtype = m_pInputPin->CurrentMediaType().subtype;
    {
        std::lock_guard lock(m_lock);
        m_samples.push_back(rendered);
    }
    m_changed.notify_all();
    return S_OK;
}

HRESULT RecordingRenderer::BeginFlush()
{
    {
        std::lock_guard lock(m_lock);
        ++m_flushes;
    }
    return CBaseRenderer::BeginFlush();
}

HRESULT RecordingRenderer::EndOfStream()
{
    {
        std::lock_guard lock(m_lock);
        ++m_endOfStreams;
    }
    m_changed.notify_all();
    return CBaseRenderer::EndOfStream();
}

bool RecordingRenderer::WaitForCount(size_t count)
{
    std::unique_lock lock(m_lock);
    // Nothing clears m_samples, neither a flush nor a stop, so count covers the renderer's whole
    // life; to wait for new samples, add to the current size.
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_samples.size() >= count; });
}

std::vector<Rendered> RecordingRenderer::Samples()
{
    std::lock_guard lock(m_lock);
    return m_samples;
}

int RecordingRenderer::Flushes()
{
    std::lock_guard lock(m_lock);
    return m_flushes;
}

int RecordingRenderer::EndOfStreams()
{
    std::lock_guard lock(m_lock);
    return m_endOfStreams;
}

} // namespace dshow_test
