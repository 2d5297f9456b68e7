// Words and small constructors of the authoring description.
#include "dvd_ifo/model.h"

namespace dvd
{

const char* DomainWord(int32_t domain)
{
    switch (domain) {
    case kDomainTitles: return "VTS";
    case kDomainVtsMenus: return "VTSM";
    case kDomainTocMenus: return "VMGM";
    default: return "?";
    }
}

const char* EntryName(int bit)
{
    // Indexed by bit number. Bits 0 and 1 have no name and, like numbers outside 0 to 7, give an
    // empty string rather than null.
    static const char* const kNames[] = {"", "", "title", "root", "subtitle", "audio", "angle", "ptt"};
    return bit >= 0 && bit < 8 ? kNames[bit] : "";
}

int64_t SecondsToTicks(double seconds)
{
    // Adding a half before the cut rounds non-negative times to the nearest tick of 1/90000
    // second.
    return static_cast<int64_t>(seconds * 90000.0 + 0.5);
}

std::unique_ptr<PgcGroup> MakePgcGroup(int32_t domain)
{
    auto group = std::make_unique<PgcGroup>();
    group->domain = domain;
    // Only a title group gets a VobSet of its own; in a menu group vobSet stays null.
    if (domain == kDomainTitles)
        group->vobSet = std::make_unique<VobSet>();
    return group;
}

} // namespace dvd
