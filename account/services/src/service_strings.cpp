// String table of the account services.
#include "orvid/service_strings.h"

namespace orvID {

// Looks up the German interface texts by id, with an empty string for an unknown id, and fills a
// name into those that contain "%s".
std::wstring ServiceString(int id)
{
    switch (id) {
    case kStrNoUpdates: return L"Es sind keine Updates verfügbar.";
    case kStrUpdateCaption: return L"Update verfügbar";
    case kStrUpdateNotice:
        return L"Ein Update für %s ist verfügbar. Klicken Sie auf „Download“, um es jetzt herunterzuladen.";
    case kStrChangeLogUnavailable:
        return L"Das Änderungsprotokoll kann leider nicht heruntergeladen werden. Möglicherweise sind Sie offline. "
               L"Bitte gehen Sie online, um das Änderungsprotokoll anzuzeigen.";
    case kStrSilentUpdateQuestion: return L"Softwareupdate verfügbar. Klicken Sie zum Download auf \"OK\".";
    case kStrMandatoryTemplate:
        // Holds "%s" twice; SubstituteName puts the same name in both places.
        return L"Ein Update für %s ist verfügbar. Um %s weiter zu nutzen, müssen Sie das Update installieren.";
    default: return L"";
    }
}

// Every "%s" replaced by `value`, the rest of the template as it stands (never a format).
std::wstring SubstituteName(const std::wstring& pattern, const std::wstring& value)
{
    std::wstring out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The length test keeps a lone "%" at the end of the text as it is, as in "50%".
        if (pattern[i] == L'%' && i + 1 < pattern.size() && pattern[i + 1] == L's') {
            // The inserted value is not scanned again, so a name that itself contains "%s" appears
            // literally.
            out += value;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

} // namespace orvID
