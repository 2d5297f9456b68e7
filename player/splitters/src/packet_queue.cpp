/*
 * Keeps packets in order between a producer and a consumer thread and owns them while they wait.
 * m_size follows the waiting bytes and m_generation the number of times the queue was emptied,
 * both under one lock. A producer that reads Generation early and passes it to Add is refused if
 * RemoveAll ran in between.
 */
#include "splitters/base_splitter.h"

#include <algorithm>

Packet::~Packet()
{
    if (MediaType)
        DeleteMediaType(MediaType);
}

void Packet::SetMediaType(const AM_MEDIA_TYPE& type)
{
    if (MediaType)
        DeleteMediaType(MediaType);
    MediaType = CreateMediaType(&type);
}

void CSplitterPacketQueue::Add(std::unique_ptr<Packet> packet)
{
    CAutoLock lock(&m_lock);
    if (packet) {
        m_size += static_cast<int>(packet->GetDataSize());
        // An untimed continuation behind a timed packet joins it: one sample, not many.
        if (packet->Appendable && !packet->Discontinuity && !packet->MediaType &&
            packet->StartTime == Packet::NoTime && !m_packets.empty() && m_packets.back() &&
            m_packets.back()->StartTime != Packet::NoTime) {
            Packet& tail = *m_packets.back();
            size_t sum = tail.size() + packet->size();
            // Reserving twice the sum, or 1024 bytes extra for small sums, keeps repeated joins
            // from reallocating each time: 3000 plus 1000 bytes reserves 8000.
            if (tail.capacity() < sum)
                tail.reserve(sum + std::max<size_t>(1024, sum));
            tail.insert(tail.end(), packet->begin(), packet->end());
            return;
        }
    }
    m_packets.push_back(std::move(packet));
}

bool CSplitterPacketQueue::Add(std::unique_ptr<Packet> packet, unsigned generation)
{
    CAutoLock lock(&m_lock);
    if (generation != m_generation)
        return false;
    // The inner Add takes the lock again, which CCritSec allows on the same thread, so no emptying
    // can fall between check and adding.
    Add(std::move(packet));
    return true;
}

bool CSplitterPacketQueue::Take(std::unique_ptr<Packet>& packet, unsigned* generation)
{
    CAutoLock lock(&m_lock);
    // Read under the same lock as the packet, so the two belong together.
    if (generation)
        *generation = m_generation;
    if (m_packets.empty())
        return false;
    packet = std::move(m_packets.front());
    m_packets.pop_front();
    if (packet)
        m_size -= static_cast<int>(packet->GetDataSize());
    return true;
}

int CSplitterPacketQueue::GetCount()
{
    CAutoLock lock(&m_lock);
    return static_cast<int>(m_packets.size());
}

int CSplitterPacketQueue::GetSize()
{
    CAutoLock lock(&m_lock);
    return m_size;
}

void CSplitterPacketQueue::RemoveAll()
{
    CAutoLock lock(&m_lock);
    m_packets.clear();
    m_size = 0;
    ++m_generation;
}

unsigned CSplitterPacketQueue::Generation()
{
    CAutoLock lock(&m_lock);
    return m_generation;
}
