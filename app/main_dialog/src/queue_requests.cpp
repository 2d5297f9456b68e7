// Request lists for the conversion service, and the lists that wait for a full queue.
#include "main_dialog/queue_rules.h"

#include <algorithm>

namespace main_queue {

// Packs item ids and a code into a request list and passes it to the service queue in order: once
// one list waits, later ones line up behind it, up to kMaxWaiting, until Retry gets the front one
// accepted.
std::unique_ptr<RequestList> MakeRequest(std::vector<uint32_t> ids, int32_t code)
{
    auto list = std::make_unique<RequestList>();
    list->ids = std::move(ids);
    list->code = code;
    return list;
}

bool RequestSender::Send(RequestQueue& queue, std::unique_ptr<RequestList> list)
{
    if (!list)
        return false;
    if (m_waiting.empty() && queue.Push(list) == 1)
        return true;
    if (m_waiting.size() >= kMaxWaiting)
        return false;
    // Used only for comparison: if Retry got this list out, its address is no longer among the
    // waiting ones and Send returns true.
    const RequestList* sent = list.get();
    m_waiting.push_back(std::move(list));
    Retry(queue);
    return std::none_of(m_waiting.begin(), m_waiting.end(), [&](const auto& waiting) { return waiting.get() == sent; });
}

int RequestSender::Retry(RequestQueue& queue)
{
    int pushed = 0;
    while (!m_waiting.empty() && queue.Push(m_waiting.front()) == 1) {
        m_waiting.pop_front();
        ++pushed;
    }
    return pushed;
}

} // namespace main_queue
