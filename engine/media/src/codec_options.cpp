// Stream-specifier matching for the codec options of the option context.
#include "engine/media/codec_options.h"

namespace media {

DictionaryPtr SelectCodecOptions(const std::map<std::string, std::string>& options, char typeLetter) {
    AVDictionary* selected = nullptr;
    for (const auto& [key, value] : options) {
        const size_t colon = key.find(':');
        if (colon != std::string::npos) {
            const std::string specifier = key.substr(colon + 1);
            if (specifier.size() != 1 || specifier[0] != typeLetter)
                continue;
        }
        av_dict_set(&selected, key.substr(0, colon).c_str(), value.c_str(), 0);
    }
    return DictionaryPtr(selected);
}

} // namespace media
