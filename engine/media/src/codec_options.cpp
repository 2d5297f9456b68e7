// Per-stream selection of codec options.
#include "engine/media/codec_options.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cstring>
#include <string>

namespace {

// True when an option of that name exists for the class and the wanted kind of codec.
bool HasOption(const AVClass* cls, const char* name, int flags)
{
    // The address of the class pointer stands in for an object, so options can be looked up
    // without allocating a context. A null class has no options.
    return cls && av_opt_find(const_cast<const AVClass**>(&cls), name, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ);
}

} // namespace

// Returns a new dictionary the caller must free, or null when nothing matched; the given options
// stay unchanged.
AVDictionary* SelectCodecOptions(AVDictionary* options, AVCodecID codecId, AVFormatContext* format,
                                 AVStream* stream, const AVCodec* codec)
{
    AVDictionary* selected = nullptr;
    const bool output = format && format->oformat;
    int flags = output ? AV_OPT_FLAG_ENCODING_PARAM : AV_OPT_FLAG_DECODING_PARAM;
    char prefix = 0;
    if (!codec)
        codec = output ? avcodec_find_encoder(codecId) : avcodec_find_decoder(codecId);
    // The stream's own type wins over the codec's; with neither, no prefix or media flag applies.
    const AVMediaType type = stream ? stream->codecpar->codec_type : (codec ? codec->type : AVMEDIA_TYPE_UNKNOWN);
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        prefix = 'v';
        flags |= AV_OPT_FLAG_VIDEO_PARAM;
        break;
    case AVMEDIA_TYPE_AUDIO:
        prefix = 'a';
        flags |= AV_OPT_FLAG_AUDIO_PARAM;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        prefix = 's';
        flags |= AV_OPT_FLAG_SUBTITLE_PARAM;
        break;
    default:
        break;
    }
    const AVClass* contextClass = avcodec_get_class();
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(options, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        std::string key = entry->key;
        const size_t colon = key.find(':');
        if (colon != std::string::npos) {
            // A key with a specifier, such as "b:v", needs a stream to match against and is
            // dropped without one.
            if (!format || !stream)
                continue;
            // Zero means another stream and a negative value a malformed specifier; both skip the
            // entry.
            const int match = avformat_match_stream_specifier(format, stream, key.c_str() + colon + 1);
            if (match <= 0)
                continue;
            key.resize(colon);
        }
        // Without a codec every remaining key is accepted unchecked, and testing that first keeps
        // priv_class from being read through null.
        if (HasOption(contextClass, key.c_str(), flags) || !codec ||
            HasOption(codec->priv_class, key.c_str(), flags)) {
            // A later entry that reduces to the same key replaces the earlier value.
            av_dict_set(&selected, key.c_str(), entry->value, 0);
        } else if (prefix && key.size() > 1 && key[0] == prefix &&
                   HasOption(contextClass, key.c_str() + 1, flags)) {
            // For video, "vb" is stored as "b".
            av_dict_set(&selected, key.c_str() + 1, entry->value, 0);
        }
    }
    return selected;
}
